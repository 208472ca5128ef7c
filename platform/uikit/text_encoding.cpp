#include "platform/uikit/text_encoding.h"

#include <glib.h>

namespace uikit {

std::string AnsiToUtf8(const char* text) {
  if (!text) return std::string();
  // The stand-in's ANSI code page is UTF-8 (65001), so only validity needs checking.
  if (g_utf8_validate(text, -1, nullptr)) return std::string(text);
  gchar* valid = g_utf8_make_valid(text, -1);
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string Utf8ToAnsi(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace uikit
