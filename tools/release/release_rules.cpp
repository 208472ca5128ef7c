#include "tools/release/release_rules.h"

#include <cstring>

#include "tools/release/code_page.h"
#include "updater/manifest_names.h"

namespace release {

namespace {

// Characters no Windows file name holds.
bool IsForbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c) != nullptr;
}

}  // namespace

std::string FileNameProblem(const std::string& name, const std::string& installDir) {
  if (name.empty()) return "an empty name";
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
