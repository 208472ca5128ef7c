// The UTF-8 side that needs no system converter: validation and UTF-16 lengths.
#include "tools/release/code_page.h"

#include "tools/release/code_page_internal.h"

namespace release {

size_t Utf8Sequence(const std::string& s, size_t i, char32_t* code) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xE4 >> 4 is 14, so three bytes. A stray
  // continuation byte such as 0x80 matches no pattern and gives 0.
  size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  // Keeps the lead byte's payload bits: for length 3 the mask is 0x7F >> 3 = 0x0F. Each
  // continuation byte then adds six bits.
  char32_t value = length == 1 ? c : c & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 2) return 0;
    value = (value << 6) | (t & 0x3F);
  }
  // Indexed by length. A value below its entry was written longer than needed: C0 80 decodes to 0,
  // under 0x80, and is refused.
  static const char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

std::string CodePointText(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

size_t Utf16Length(const std::string& utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    size_t length = Utf8Sequence(utf8, i, &code);
    // An invalid byte counts as one unit and is stepped over; a length of 0 would keep the loop
    // from ending.
    if (length == 0) length = 1;
    units += code >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

// The first invalid sequence of a text, as a failed conversion; ok when the text is valid.
Conversion CheckUtf8(const std::string& utf8) {
  Conversion result;
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    size_t length = Utf8Sequence(utf8, i, &code);
    if (length == 0) {
      result.offset = i;
      result.problem = "invalid UTF-8";
      return result;
    }
    i += length;
  }
  result.ok = true;
  result.text = utf8;
  return result;
}

}  // namespace release
