// The manifest text on the command line.
#pragma once

#include <string>

// The command line without its first token, the program name (which may be in double quotes
// and then hold blanks), and without the blanks and control characters after it: the text a
// narrow WinMain receives. The rest is kept as it is, trailing blanks included.
std::string ManifestText(const char* commandLine);
