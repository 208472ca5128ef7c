// Conversions through the C library's iconv.
#include <iconv.h>

#include <cerrno>

#include "tools/release/code_page_internal.h"

namespace release {

namespace {

// Gives iconv's name for a code page number: 65001 becomes "UTF-8", 936 becomes "CP936".
std::string IconvName(unsigned codePage) {
  return codePage == kUtf8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// Converts one character at a time, so that the failing one is known exactly.
Conversion Convert(const std::string& in, const std::string& from, const std::string& to,
                   bool inputIsUtf8, unsigned codePage) {
  Conversion result;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    result.problem = "code page " + std::to_string(codePage) + " is not known here";
    return result;
  }
  // iconv wants a non-const pointer but does not write to the input. It advances inPtr and lowers
  // inLeft itself, so each round resumes where the last one stopped.
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  std::string out;
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    // A full buffer (E2BIG) is no failure: its bytes are already appended and the next round takes
    // the rest. After other errors inLeft still counts the failing character, so 6 bytes in with 3
    // left give offset 3. A character cut off at the end of the input lands here too.
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      result.offset = in.size() - inLeft;
      char32_t code = 0;
      if (inputIsUtf8 && Utf8Sequence(in, result.offset, &code) != 0) {
        result.problem =
            CodePointText(code) + " has no code in code page " + std::to_string(codePage);
      } else {
        result.problem = inputIsUtf8
                             ? "invalid UTF-8"
                             : "bytes that are no text of code page " + std::to_string(codePage);
      }
      iconv_close(cd);
      return result;
    }
  }
  iconv_close(cd);
  result.ok = true;
  result.text = std::move(out);
  return result;
}

}  // namespace

Conversion FromUtf8(const std::string& utf8, unsigned codePage) {
  // Checked first, so that malformed input is reported as such before iconv sees it. For UTF-8 as
  // the target, this result already carries the text.
  Conversion valid = CheckUtf8(utf8);
  if (!valid.ok || codePage == kUtf8) return valid;
  return Convert(utf8, "UTF-8", IconvName(codePage), true, codePage);
}

Conversion ToUtf8(const std::string& text, unsigned codePage) {
  if (codePage == kUtf8) return CheckUtf8(text);
  return Convert(text, IconvName(codePage), "UTF-8", false, codePage);
}

}  // namespace release
