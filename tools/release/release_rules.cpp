#include "tools/release/release_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/release/code_page.h"
#include "updater/install/target_key.h"
#include "updater/manifest_names.h"

namespace release {

namespace {

// Characters no Windows file name holds.
bool IsForbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c) != nullptr;
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string Upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

}  // namespace

bool IsDeviceName(const std::string& component) {
  // Windows reads the part before the first dot, blanks at its end dropped.
  std::string base = Upper(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         IsAsciiDigit(base[3]);
}

std::string UrlTextProblem(const std::string& text) {
  if (text.empty()) return "empty";
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            IsAsciiDigit(static_cast<char>(c)) || c == '-' || c == '.' ||
                            c == '_' || c == '~';
    if (unreserved) continue;
    char shown[16];
    if (c >= 0x20 && c < 0x7F) {
      std::snprintf(shown, sizeof shown, "\"%c\"", c);
    } else {
      std::snprintf(shown, sizeof shown, "byte 0x%02X", c);
    }
    return std::string("holds ") + shown +
           ", which a package address cannot carry as it is (only A-Z a-z 0-9 - . _ ~)";
  }
  return "";
}

int CompareVersions(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    size_t ei = a.find('.', i), ej = b.find('.', j);
    if (ei == std::string::npos) ei = a.size();
    if (ej == std::string::npos) ej = b.size();
    std::string pa = i < a.size() ? a.substr(i, ei - i) : "0";
    std::string pb = j < b.size() ? b.substr(j, ej - j) : "0";
    auto digits = [](const std::string& s) {
      for (char c : s) {
        if (!IsAsciiDigit(c)) return false;
      }
      return !s.empty();
    };
    if (digits(pa) && digits(pb)) {
      pa.erase(0, std::min(pa.find_first_not_of('0'), pa.size() - 1));
      pb.erase(0, std::min(pb.find_first_not_of('0'), pb.size() - 1));
      if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
    }
    if (int c = pa.compare(pb); c != 0) return c < 0 ? -1 : 1;
    i = ei + 1;
    j = ej + 1;
  }
  return 0;
}

std::string MatchKey(const std::string& name) {
  return TargetKey(name);
}

std::string FileNameProblem(const std::string& name, const std::string& installDir) {
  if (name.empty()) return "an empty name";
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (IsDeviceName(name.substr(start, end - start))) {
      return "a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any "
             "extension): Windows opens the device, not a file";
    }
    start = end + 1;
  }
  if (!IsSafeRelativeName(name)) return "a name that reaches outside the installation";
  if (IsReservedName(name))
    return "a name reserved to the updater's own files (bak\\..., updater.exe.bak, a temporary "
           "name)";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (component.empty()) return "an empty path component";
    if (component.back() == '.' || component.back() == ' ') {
      return "a component ending in a dot or blank, which Windows drops";
    }
    start = end + 1;
  }
  // Only the lead bytes of GBK reach 0x80 and above; no trail byte is a forbidden character.
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      ++i;
      continue;
    }
    if (IsForbidden(c)) return "a character that Windows file names cannot hold";
  }
  const size_t backupPath = installDir.size() + std::strlen("\\bak\\") + name.size();
  if (!installDir.empty() && backupPath > 259) {
    return "too long: its backup path " + installDir + "\\bak\\... would be " +
           std::to_string(backupPath) + " bytes, and Windows paths hold 259";
  }
  return "";
}

std::string PackageNameProblem(const std::string& name, unsigned codePage) {
  if (!IsSafePackageName(name, codePage)) {
    return "a package name the updater refuses (empty, a folder, a drive, a \"..\" part, a "
           "device or a control character)";
  }
  return FileNameProblem(name, "");
}

std::string AddressProblem(const std::string& address, bool isBase) {
  size_t scheme = address.rfind("http://", 0) == 0 ? 7 : address.rfind("https://", 0) == 0 ? 8 : 0;
  if (scheme == 0) return "not an http:// or https:// address";
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\') {
      return "an address with a blank, a control character, a quote or a backslash";
    }
  }
  size_t hostEnd = address.find('/', scheme);
  if (hostEnd == scheme || scheme == address.size()) return "an address without a host";
  if (isBase && address.back() != '/') {
    return "a base address that does not end in \"/\": the package name is appended directly";
  }
  return "";
}

size_t CommandLineLength(const std::string& manifestUtf8, const std::string& installDir) {
  const std::string program = "\"" + installDir + "\\updater.exe\" ";
  return Utf16Length(program) + Utf16Length(manifestUtf8) + 1;
}

}  // namespace release
