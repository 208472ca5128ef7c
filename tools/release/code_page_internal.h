// Shared by the converters of both systems.
#pragma once

#include <cstdio>
#include <string>

#include "tools/release/code_page.h"

namespace release {

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when invalid.
size_t Utf8Sequence(const std::string& s, size_t i, char32_t* code);
std::string CodePointText(char32_t code);
Conversion CheckUtf8(const std::string& utf8);

}  // namespace release
