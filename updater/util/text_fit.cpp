#include "updater/util/text_fit.h"

size_t FitCharacters(const char* text, size_t size, size_t limit, UINT codePage) {
  if (size <= limit) return size;
  if (codePage == CP_UTF8) {
    // Back off the continuation bytes of the character that the limit would split.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
  }
  size_t end = 0;
  while (end < limit) {
    const size_t width =
        end + 1 < size && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[end])) ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return end;
}
