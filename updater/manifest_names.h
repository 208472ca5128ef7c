// Which file names a manifest may list. Backup, verification and rollback join each name to the
// installation and backup directories, so a name must stay inside them.
#pragma once

#include <string>

#include "platform/win32.h"

// True for a relative name: not starting with a separator ("\" or "/"), naming no drive
// ("C:...", or any other character before a colon at the start), with no ".." component (nor one
// of dots only, which Windows reads the same way), with no component naming a device ("CON",
// "aux.txt", "com1.dll", ...), and without a NUL byte, which would cut the path short.
bool IsSafeRelativeName(const std::string& name);

// True for a name that belongs to the updater's own files in the installation, whatever the
// case of its letters and its separators: anything in the backup directory "bak" (the backup
// marker "~backup-complete" among it), the updater moved aside ("updater.exe.bak"), and any
// name with the suffix of extraction's temporary names. A manifest that lists one would have
// the package overwrite the backup, or the updater's own files.
bool IsReservedName(const std::string& name);

// True for a name the package may be stored under in the download directory: a safe relative
// name as above that is not empty, holds no control character (bytes below 0x20 and 0x7F) and
// no separator, so the package is a file directly in that directory. Separators are looked for
// on character boundaries of `codePage`: a GBK character whose second byte is 0x5C ("\") is no
// separator.
bool IsSafePackageName(const std::string& name, UINT codePage);
