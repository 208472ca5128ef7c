// Narrow texts arrive in the ANSI code page; Pango, the trace and skin.xml use UTF-8.
#pragma once

#include <string>

namespace uikit {

// The text as valid UTF-8: bytes that are not part of a valid sequence become U+FFFD, so a
// stray byte shows as a replacement mark instead of cutting the text.
std::string AnsiToUtf8(const char* text);

// A UTF-8 text (as skin.xml holds it) in the ANSI code page; characters the code page lacks
// become its default character.
std::string Utf8ToAnsi(const char* text);

#ifdef _WIN32
// The text as UTF-16, which GDI draws.
std::wstring AnsiToWide(const char* text);
#endif

}  // namespace uikit
