// The conversions on Windows, through UTF-16 with the system's own tables: the ANSI code page
// is the system's (936, GBK, on the target).
#include <string>

#include "platform/uikit/text_encoding.h"
#include "platform/win32.h"

namespace uikit {

namespace {

std::wstring ToWide(UINT codePage, const char* text) {
  if (!text || !*text) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring AnsiToWide(const char* text) {
  return ToWide(CP_ACP, text);
}

std::string AnsiToUtf8(const char* text) {
  // Invalid sequences come out of MultiByteToWideChar as U+FFFD (or the code page's default),
  // so the result is always valid UTF-8.
  return FromWide(CP_UTF8, ToWide(CP_ACP, text));
}

std::string Utf8ToAnsi(const char* text) {
  return FromWide(CP_ACP, ToWide(CP_UTF8, text));
}

}  // namespace uikit
