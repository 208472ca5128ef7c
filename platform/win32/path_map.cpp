#include "platform/win32/path_map.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace win32_standin {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "rest" of a host path below "root", or false when the path is not at or under root.
bool Below(const std::string& path, const std::string& root, std::string* rest) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  if (path.size() != root.size() && path[root.size()] != '/') return false;
  *rest = path.substr(root.size());
  return true;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The entry of `directory` (empty: the current directory) whose name is `name` but for ASCII
// case; the byte-wise smallest when the host holds several, empty when it holds none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return std::string();
  std::string found;
  while (struct dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(entry->d_name, name) && (found.empty() || found > entry->d_name))
      found = entry->d_name;
  }
  closedir(dir);
  return found;
}

// The path as the host holds it when it exists but for the case of its names. Only a path
// that does not exist as written costs more than one lstat: from its deepest existing
// directory down, each missing component is looked up in its directory; from the first that
// matches nothing on, the components keep the case given.
std::string ResolveCase(const std::string& path) {
  if (path.empty() || EntryExists(path)) return path;
  std::vector<std::pair<size_t, size_t>> parts;  // [start, end) of each component
  for (size_t i = 0; i < path.size();) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    parts.emplace_back(i, end);
    i = end;
  }
  if (parts.empty()) return path;
  size_t k = parts.size() - 1;
  while (k > 0 && !EntryExists(path.substr(0, parts[k - 1].second))) --k;
  std::string result = path.substr(0, parts[k].first);
  for (size_t first = k; k < parts.size(); ++k) {
    auto [start, end] = parts[k];
    std::string name = path.substr(start, end - start);
    size_t next = k + 1 < parts.size() ? parts[k + 1].first : path.size();
    // The first missing component is known not to exist as written.
    if (name != "." && name != ".." && (k == first || !EntryExists(result + name))) {
      std::string found = FindIgnoringCase(result, name);
      if (found.empty()) return result + path.substr(start);
      name = found;
    }
    result += name + path.substr(end, next - end);
  }
  return result;
}

}  // namespace

std::string SysrootDirectory() {
  const char* sysroot = std::getenv("UPDATER_SYSROOT");
  if (sysroot && *sysroot) return WithoutTrailingSlashes(sysroot);
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return WithoutTrailingSlashes(data) + "/qrvupdater/sysroot";
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? WithoutTrailingSlashes(home) : std::string("/tmp");
  return base + "/.local/share/qrvupdater/sysroot";
}

std::string HostPath(const char* windowsPath) {
  if (!windowsPath || !*windowsPath) return std::string();
  std::string path(windowsPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    std::string rest = path.substr(2);
    size_t skip = rest.find_first_not_of('/');
    rest = skip == std::string::npos ? std::string() : rest.substr(skip);
    std::string driveDir = SysrootDirectory() + "/drive_" + drive;
    if (drive == 'c') {
      struct stat st;
      if (stat(driveDir.c_str(), &st) != 0) {
        // The system drive always exists: make its directory and the sysroot above it.
        for (size_t pos = 1; pos != std::string::npos; pos = driveDir.find('/', pos + 1)) {
          mkdir(driveDir.substr(0, pos).c_str(), 0777);
        }
        mkdir(driveDir.c_str(), 0777);
      }
    }
    return rest.empty() ? driveDir : ResolveCase(driveDir + "/" + rest);
  }
  return ResolveCase(path);
}

std::string WindowsPath(const std::string& hostPath) {
  std::string result;
  if (!hostPath.empty() && hostPath[0] == '/') {
    std::string sysroot = SysrootDirectory();
    std::string roots[2] = {sysroot, std::string()};
    if (char* real = realpath(sysroot.c_str(), nullptr)) {
      roots[1] = real;
      std::free(real);
    }
    for (const std::string& root : roots) {
      std::string rest;
      const std::string prefix = root + "/drive_";
      if (root.empty() || hostPath.compare(0, prefix.size(), prefix) != 0) continue;
      if (hostPath.size() <= prefix.size()) continue;
      char drive = hostPath[prefix.size()];
      if (!std::isalpha(static_cast<unsigned char>(drive))) continue;
      if (!Below(hostPath, prefix + drive, &rest)) continue;
      result = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))) +
               ":" + (rest.empty() ? "/" : rest);
      break;
    }
  }
  if (result.empty()) result = hostPath;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

}  // namespace win32_standin
