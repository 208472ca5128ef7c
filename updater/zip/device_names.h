// Path components that the system opens as a device instead of a file: CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$, in any case, also with an extension ("aux.txt") and
// with trailing blanks or dots ("nul. ").
#pragma once

#include <string_view>

#include "platform/win32.h"

// True when the single component (no separators) names a device.
bool IsDeviceName(std::string_view component);

// True when any component of the path, split at "\" and "/" on the character boundaries of
// the code page, names a device.
bool NamesDevice(std::string_view path, UINT codePage);
