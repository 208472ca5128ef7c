// Which file names a manifest may list. Backup, verification and rollback join each name to the
// installation and backup directories, so a name must stay inside them.
#pragma once

#include <string>

// True for a relative name: not starting with a separator ("\" or "/"), naming no drive
// ("C:...", or any other character before a colon at the start), with no ".." component (nor one
// of dots only, which Windows reads the same way), with no component naming a device ("CON",
// "aux.txt", "com1.dll", ...), and without a NUL byte, which would cut the path short.
bool IsSafeRelativeName(const std::string& name);
