// Values of skin.xml attributes. A value that does not parse leaves the target unchanged.
#pragma once

#include <string>

#include "platform/win32.h"

namespace uikit {

// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB".
bool ParseColor(const char* text, DWORD& color);
// "l,t,r,b".
bool ParseRect(const char* text, RECT& rc);
// "cx,cy".
bool ParseSize(const char* text, SIZE& size);
bool ParseInt(const char* text, int& value);
// "true" or "false".
bool ParseBool(const char* text, bool& value);

}  // namespace uikit
