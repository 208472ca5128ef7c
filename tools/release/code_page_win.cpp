// Conversions through the system's code page tables.
#include <windows.h>

#include "tools/release/code_page_internal.h"

namespace release {

namespace {

// Above U+FFFF a character becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
// and 0xDE00.
std::wstring Utf16(char32_t code) {
  if (code < 0x10000) return std::wstring(1, static_cast<wchar_t>(code));
  code -= 0x10000;
  return {static_cast<wchar_t>(0xD800 + (code >> 10)),
          static_cast<wchar_t>(0xDC00 + (code & 0x3FF))};
}

}  // namespace

Conversion FromUtf8(const std::string& utf8, unsigned codePage) {
  // The loop below relies on this check: in valid text Utf8Sequence never returns 0, so i moves
  // forward each round.
  Conversion valid = CheckUtf8(utf8);
  if (!valid.ok || codePage == kUtf8) return valid;
  // One character at a time, with no best-fit mapping: a character that the code page lacks
  // is found, never replaced by a look-alike or a question mark.
  Conversion result;
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    size_t length = Utf8Sequence(utf8, i, &code);
    // ASCII has the same single byte in GBK, so it needs no system call.
    if (code < 0x80) {
      result.text += static_cast<char>(code);
      i += length;
      continue;
    }
    std::wstring wide = Utf16(code);
    char bytes[8];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                static_cast<int>(wide.size()), bytes, sizeof bytes, nullptr,
                                &usedDefault);
    // Both tests are needed: for a character the code page lacks, the call still succeeds, writes
    // the default character and only sets the flag.
    if (n <= 0 || usedDefault) {
      result.offset = i;
      result.problem =
          CodePointText(code) + " has no code in code page " + std::to_string(codePage);
      // A failed conversion hands back no partly converted text.
      result.text.clear();
      return result;
    }
    result.text.append(bytes, n);
    i += length;
  }
  result.ok = true;
  return result;
}

Conversion ToUtf8(const std::string& text, unsigned codePage) {
  if (codePage == kUtf8) return CheckUtf8(text);
  Conversion result;
  // MultiByteToWideChar returns 0 for a length of zero, which the test below would take for
  // undecodable bytes.
  if (text.empty()) {
    result.ok = true;
    return result;
  }
  // With no buffer the call only measures. MB_ERR_INVALID_CHARS makes it fail on bytes that do not
  // decode, so the second call works on input already accepted.
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    result.problem = "bytes that are no text of code page " + std::to_string(codePage);
    return result;
  }
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  result.text.assign(m, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, result.text.data(), m, nullptr, nullptr);
  result.ok = true;
  return result;
}

}  // namespace release
