// Texts between UTF-8 (release trees, notes files, reports) and the narrow code page the
// updater reads its manifest and package names in: 936 (GBK) on the target systems, 65001
// (UTF-8) where the updater runs on our stand-in.
#pragma once

#include <string>

namespace release {

constexpr unsigned kGbk = 936;
constexpr unsigned kUtf8 = 65001;

struct Conversion {
  bool ok = false;
  std::string text;
  // When not ok: where the conversion stopped, for the error message.
  size_t offset = 0;    // byte offset in the input
  std::string problem;  // "U+20AC has no code in code page 936", "invalid UTF-8"
};

// UTF-8 into the code page; a character the code page cannot hold is an error, never a
// replacement character.
Conversion FromUtf8(const std::string& utf8, unsigned codePage);
// Code page bytes into UTF-8; bytes that do not decode are an error.
Conversion ToUtf8(const std::string& text, unsigned codePage);

// The number of UTF-16 units of a valid UTF-8 text: what a Windows command line counts.
size_t Utf16Length(const std::string& utf8);

}  // namespace release
