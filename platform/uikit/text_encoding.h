// Narrow texts arrive in the ANSI code page; Pango and the trace want UTF-8.
#pragma once

#include <string>

namespace uikit {

// The text as valid UTF-8: bytes that are not part of a valid sequence become U+FFFD, so a
// stray byte shows as a replacement mark instead of cutting the text.
std::string AnsiToUtf8(const char* text);

}  // namespace uikit
