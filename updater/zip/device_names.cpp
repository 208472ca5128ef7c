#include "updater/zip/device_names.h"

#include "updater/zip/entry_name.h"

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsDeviceName(std::string_view component) {
  // The system drops trailing blanks and dots, then looks only at the part before the
  // extension (or before a stream name), blanks before the dot dropped too: "con .txt" is CON.
  while (!component.empty() && (component.back() == ' ' || component.back() == '.'))
    component.remove_suffix(1);
  size_t end = component.find_first_of(".:");
  std::string_view stem = component.substr(0, end);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);

  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameIgnoringCase(stem, device)) return true;
  }
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    std::string_view prefix = stem.substr(0, 3);
    return SameIgnoringCase(prefix, "COM") || SameIgnoringCase(prefix, "LPT");
  }
  return false;
}

bool NamesDevice(std::string_view path, UINT codePage) {
  size_t start = 0;
  std::vector<size_t> separators = SeparatorPositions(path, codePage);
  separators.push_back(path.size());
  for (size_t end : separators) {
    if (IsDeviceName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}
