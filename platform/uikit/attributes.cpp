#include "platform/uikit/attributes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace uikit {

namespace {

// Reads comma-separated integers; true when exactly `count` were there.
bool ParseInts(const char* text, long* values, int count) {
  if (!text) return false;
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    errno = 0;
    values[i] = std::strtol(p, &end, 10);
    if (end == p || errno != 0) return false;
    while (*end == ' ') ++end;
    if (i + 1 < count) {
      if (*end != ',') return false;
      p = end + 1;
    } else if (*end != '\0') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseColor(const char* text, DWORD& color) {
  if (!text) return false;
  const char* hex = nullptr;
  if (text[0] == '#') {
    hex = text + 1;
  } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = text + 2;
  } else {
    return false;
  }
  size_t n = std::strlen(hex);
  if (n != 6 && n != 8) return false;
  if (std::strspn(hex, "0123456789abcdefABCDEF") != n) return false;
  unsigned long v = std::strtoul(hex, nullptr, 16);
  color = static_cast<DWORD>(n == 6 ? (0xFF000000u | v) : v);
  return true;
}

bool ParseRect(const char* text, RECT& rc) {
  long v[4];
  if (!ParseInts(text, v, 4)) return false;
  rc = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]),
            static_cast<LONG>(v[3])};
  return true;
}

bool ParseSize(const char* text, SIZE& size) {
  long v[2];
  if (!ParseInts(text, v, 2)) return false;
  size = SIZE{static_cast<LONG>(v[0]), static_cast<LONG>(v[1])};
  return true;
}

bool ParseInt(const char* text, int& value) {
  long v[1];
  if (!ParseInts(text, v, 1)) return false;
  value = static_cast<int>(v[0]);
  return true;
}

bool ParseBool(const char* text, bool& value) {
  if (!text) return false;
  if (std::strcmp(text, "true") == 0) {
    value = true;
    return true;
  }
  if (std::strcmp(text, "false") == 0) {
    value = false;
    return true;
  }
  return false;
}

}  // namespace uikit
