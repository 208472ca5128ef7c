// Entry names made safe to use as relative paths, text cut to a byte limit, and path
// separators found, all without splitting a double-byte character of the ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

// The longest text a 260-byte path field holds.
constexpr size_t kMaxPathText = MAX_PATH - 1;

// Drops drive letters, leading separators and everything up to a parent-directory
// component, then cuts the rest to 259 bytes. The stored name ends at its first NUL.
std::string SanitiseEntryName(const char* stored, size_t size, UINT codePage);

// The number of leading bytes of `text` (size bytes) that fit in `limit` bytes without
// ending inside a double-byte character.
size_t FitText(const char* text, size_t size, size_t limit, UINT codePage);

// Positions of the separators ("\" and "/") of a path, in order. The trail byte of a
// double-byte character (0x5C in GBK's 0x9C 0x5C) is never one.
std::vector<size_t> SeparatorPositions(std::string_view path, UINT codePage);
