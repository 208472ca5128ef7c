#include "updater/manifest_names.h"

#include "updater/util/temporary_name.h"
#include "updater/zip/archive_reader.h"
#include "updater/zip/device_names.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "..", "...", ". ." and the like: Windows drops trailing dots and blanks of a component, so
// each of them can name the parent directory.
bool IsParentComponent(const std::string& component) {
  size_t dots = 0;
  for (char c : component) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

}  // namespace

bool IsSafeRelativeName(const std::string& name) {
  if (!name.empty() && IsSeparator(name[0])) return false;
  if (name.find('\0') != std::string::npos) return false;
  // Windows takes any character before a colon at the start for a drive, not only a letter.
  if (name.size() >= 2 && name[1] == ':') return false;
  // A component such as "aux.txt" would open a device instead of a file in the installation.
  if (NamesDevice(name, GetACP())) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (IsParentComponent(name.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool IsReservedName(const std::string& name) {
  // The name as the file system compares it: one separator, no empty components, trailing dots
  // and blanks of a component dropped, ASCII letters in lower case.
  std::string key;
  std::string component;
  auto endComponent = [&] {
    while (!component.empty() && (component.back() == '.' || component.back() == ' '))
      component.pop_back();
    if (!component.empty()) key += (key.empty() ? "" : "\\") + component;
    component.clear();
  };
  for (char c : name) {
    if (IsSeparator(c)) {
      endComponent();
    } else {
      component += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  endComponent();
  std::string suffix = kTemporarySuffix;
  for (char& c : suffix) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  return key == "bak" || key.rfind("bak\\", 0) == 0 || key == "updater.exe.bak" ||
         endsWith(key, suffix);
}

bool IsSafePackageName(const std::string& name, UINT codePage) {
  if (name.empty() || !IsSafeRelativeName(name)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || IsSeparator(name[i])) return false;
    // The trail byte of a double-byte character is part of it, whatever its value.
    if (i + 1 < name.size() && IsDBCSLeadByteEx(codePage, c)) ++i;
  }
  return true;
}
