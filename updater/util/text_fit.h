// Texts cut to fixed buffer sizes on character boundaries, so that a cut never leaves half a
// character (GBK on Windows, UTF-8 elsewhere) to be shown as a replacement character.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/win32.h"

// The number of leading bytes of `text` (size bytes) that fit in `limit` bytes without ending
// inside a character: double-byte characters of `codePage` (its lead bytes), or UTF-8 sequences
// when `codePage` is CP_UTF8.
size_t FitCharacters(const char* text, size_t size, size_t limit, UINT codePage);

// printf into a buffer of N bytes: the text, cut to at most N - 1 bytes on a character boundary
// of the ANSI code page.
template <size_t N, typename... Args>
std::string FormatFitted(const char* format, Args... args) {
  static_assert(N > 0);
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length < 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(FitCharacters(text.data(), static_cast<size_t>(length), N - 1, GetACP()));
  return text;
}
