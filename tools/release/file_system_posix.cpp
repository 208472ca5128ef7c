// POSIX: paths are bytes, which the release tools keep as UTF-8.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/release/file_system.h"

namespace release {

// When lstat fails, for whatever reason, the answer is Missing with zero size and time. lstat
// describes a link itself, where stat would describe its target and Link could never come back.
PathStatus StatusOf(const std::string& path) {
  PathStatus status;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return status;
  status.kind = S_ISLNK(st.st_mode)   ? PathKind::Link
                : S_ISDIR(st.st_mode) ? PathKind::Folder
                : S_ISREG(st.st_mode) ? PathKind::File
                                      : PathKind::Other;
  status.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  status.modified = st.st_mtime;
  return status;
}

// Names are appended to what the vector already holds, and those read before a failure stay in it.
bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error) {
  // The deleter closes the folder on each way out. unique_ptr does not call it for a null pointer,
  // so a failed opendir needs no special care.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) {
    *error = std::strerror(errno);
    return false;
  }
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // start at zero.
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->push_back(entry->d_name);
  }
  if (errno != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool MakeFolders(const std::string& path, std::string* error) {
  // Each parent in turn; one that exists or cannot be made is passed over: the folder itself
  // decides.
  int failure = 0;
  // Starting at 1 skips the root's slash: "/a/b" makes "/a", then, with end at npos, the whole
  // path, and stops.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    if (mkdir(path.substr(0, end).c_str(), 0777) != 0 && errno != EEXIST) failure = errno;
    if (end == std::string::npos) break;
  }
  if (StatusOf(path).kind != PathKind::Folder) {
    *error = failure != 0 ? std::strerror(failure) : "not a folder";
    return false;
  }
  return true;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

bool RemovePath(const std::string& path) {
  // On POSIX, remove unlinks a file or a link and calls rmdir for a folder, so a folder with
  // entries in it stays and gives false.
  return std::remove(path.c_str()) == 0;
}

namespace {

// "." and ".." resolved without asking the file system.
std::string Normal(const std::string& path) {
  // Empty parts and "." are dropped, and ".." takes back the part before it, or nothing at the
  // root: "/a//./b/../c" becomes "/a/c", and "/.." becomes "/".
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string text;
  for (const std::string& part : parts) text += "/" + part;
  return text.empty() ? "/" : text;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    absolute = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + absolute;
  }
  // ".." is resolved before links are, so "/link/../x" is "/x" wherever the link leads.
  absolute = Normal(absolute);
  // The longest part that exists, with its links resolved, and the rest as given.
  std::string head = absolute, tail;
  // realpath fails on a path that does not exist, so components move from head to tail until it
  // succeeds. If only "/a" of "/a/b/c" exists, tail grows to "/c", then "/b/c", and is joined to
  // the resolved "/a". When head shrinks to "/", nothing below it exists and the path is returned
  // as normalized.
  while (head.size() > 1) {
    char resolved[PATH_MAX];
    if (realpath(head.c_str(), resolved) != nullptr) return Normal(resolved + tail);
    size_t slash = head.rfind('/');
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return absolute;
}

bool NamesIgnoreCase() {
  return false;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// Narrow paths are the same bytes here, so the empty result for an unnameable path does not arise.
std::string NarrowSystemPath(const std::string& path) {
  return path;
}

}  // namespace release
