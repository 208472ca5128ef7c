// Names of installation files as the file system compares them, for the parallel steps to find
// the items that reach the same file.
#pragma once

#include <string>

// The name with separators alike, empty components dropped, trailing dots and blanks of a
// component ignored and ASCII letters in one case. Folding more than the system does only makes
// more items run in order, never fewer.
std::string TargetKey(const std::string& name);
