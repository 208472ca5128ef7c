#include "updater/zip/entry_name.h"

#include <cstring>

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

size_t CharWidth(std::string_view s, size_t i, UINT codePage) {
  return (i + 1 < s.size() && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(s[i]))) ? 2 : 1;
}

// First occurrence of a four-byte pattern starting on a character boundary at or after
// `from`, so that a trail byte is never taken for a separator.
size_t FindOnBoundary(const std::string& s, size_t from, const char* pattern, UINT codePage) {
  for (size_t i = from; i + 4 <= s.size(); i += CharWidth(s, i, codePage)) {
    if (std::memcmp(s.data() + i, pattern, 4) == 0) return i;
  }
  return std::string::npos;
}

}  // namespace

size_t FitText(const char* text, size_t size, size_t limit, UINT codePage) {
  std::string_view s(text, size);
  size_t i = 0;
  while (i < size) {
    size_t width = CharWidth(s, i, codePage);
    if (i + width > limit) break;
    i += width;
  }
  return i;
}

std::vector<size_t> SeparatorPositions(std::string_view path, UINT codePage) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < path.size(); i += CharWidth(path, i, codePage)) {
    if (IsSeparator(path[i])) positions.push_back(i);
  }
  return positions;
}

std::string SanitiseEntryName(const char* stored, size_t size, UINT codePage) {
  const void* nul = std::memchr(stored, 0, size);
  std::string s(stored, nul ? static_cast<const char*>(nul) - stored : size);

  static const char* const kParentPatterns[4] = {"\\..\\", "\\../", "/../", "/..\\"};
  // The position only moves forward from boundary to boundary, so an occurrence found once
  // stays the first one until the position passes it; this keeps long names linear.
  size_t found[4];
  size_t searchedFrom[4];
  for (int k = 0; k < 4; ++k) searchedFrom[k] = std::string::npos;

  size_t pos = 0;
  for (;;) {
    if (pos + 1 < s.size() && s[pos + 1] == ':') {  // drive letter
      pos += 2;
      continue;
    }
    if (pos < s.size() && IsSeparator(s[pos])) {
      pos += 1;
      continue;
    }
    bool skipped = false;
    for (int k = 0; k < 4 && !skipped; ++k) {
      bool stale =
          searchedFrom[k] == std::string::npos || (found[k] != std::string::npos && found[k] < pos);
      if (stale) {
        found[k] = FindOnBoundary(s, pos, kParentPatterns[k], codePage);
        searchedFrom[k] = pos;
      }
      if (found[k] != std::string::npos) {
        pos = found[k] + 4;
        skipped = true;
      }
    }
    if (skipped) continue;
    if (s.size() - pos >= 3 && s[pos] == '.' && s[pos + 1] == '.' && IsSeparator(s[pos + 2])) {
      pos += 3;
      continue;
    }
    break;
  }
  size_t keep = FitText(s.data() + pos, s.size() - pos, kMaxPathText, codePage);
  return s.substr(pos, keep);
}
