/*
 * Builds a private directory tree for a test, points the process at it, and undoes both
 * afterwards. The constructor claims a fresh directory, fills it with subdirectories, and saves
 * the current directory and two environment variables before replacing them; the destructor works
 * from those saved values. Both states belong to the whole process, so two live TempRoots must end
 * in the reverse order of their creation. The free functions write, read, list and delete through
 * Win32 calls, and the destructor relies on RemoveTree and NamesIn to clean up and to report what
 * stayed.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#ifndef _WIN32
#include <unistd.h>

#include "platform/win32/path_map.h"
#endif

namespace test_support {
namespace {

// An unset variable and one set to nothing both return an empty string; had tells them apart, so
// that the destructor can unset the former again.
std::string GetEnv(const char* name, bool* had) {
  const char* value = std::getenv(name);
  *had = value != nullptr;
  return value ? value : "";
}

void SetEnv(const char* name, const std::string& value, bool present) {
#ifdef _WIN32
  // _putenv_s removes a variable when it is given an empty value, which serves here as the unset
  // call.
  _putenv_s(name, present ? value.c_str() : "");
#else
  if (present) {
    setenv(name, value.c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Turns a Windows-form path into the one the host's own calls understand. It is needed wherever a
// path leaves the Win32 layer, as in environment values and symlink().
std::string HostForm(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  return win32_standin::HostPath(path.c_str());
#endif
}

}  // namespace

TempRoot::TempRoot() {
  char buffer[MAX_PATH] = {};
  DWORD length = GetTempPathA(MAX_PATH, buffer);
  // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small, so only
  // a length between the two describes a filled buffer.
  std::string base =
      length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string(".\\");
  if (!base.empty() && base.back() != '\\') base += '\\';
  static unsigned counter = 0;
  // CreateDirectoryA fails on a name that exists, so success means the directory is new and
  // belongs to this object. The counter grows on each attempt, which gives a retry within the same
  // tick a different name.
  for (int attempt = 0; attempt < 1000 && root_.empty(); ++attempt) {
    std::string candidate = base + "qrv-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) root_ = candidate;
  }
  if (root_.empty()) {
    ADD_FAILURE() << "cannot make a temporary directory under " << base;
    return;
  }
  install_ = Path("install");
  sysroot_ = Path("sysroot");
  cwd_ = Path("cwd");
  std::string documents = Path("documents");
  for (const std::string* dir : {&install_, &sysroot_, &cwd_, &documents}) {
    if (!CreateDirectoryA(dir->c_str(), nullptr)) ADD_FAILURE() << "cannot make " << *dir;
  }
  savedSysroot_ = GetEnv("UPDATER_SYSROOT", &hadSysroot_);
  savedDocuments_ = GetEnv("XDG_DOCUMENTS_DIR", &hadDocuments_);
  // The old values must be read before this point, and the documents variable set before
  // SHGetFolderPathA is asked below, so that its answer can reflect the new folder.
  SetEnv("UPDATER_SYSROOT", HostForm(sysroot_), true);
  SetEnv("XDG_DOCUMENTS_DIR", HostForm(documents), true);
  char folder[MAX_PATH] = {};
  documents_ =
      SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK
          ? folder
          : documents;
  char current[MAX_PATH] = {};
  // A return of MAX_PATH or more means the path did not fit. savedCwd_ then stays empty and the
  // destructor skips going back.
  if (GetCurrentDirectoryA(MAX_PATH, current) < MAX_PATH) savedCwd_ = current;
  if (!SetCurrentDirectoryA(cwd_.c_str())) ADD_FAILURE() << "cannot enter " << cwd_;
}

TempRoot::~TempRoot() {
  // Leave the tree first: Windows does not remove a directory that is a process's current one.
  if (!savedCwd_.empty()) SetCurrentDirectoryA(savedCwd_.c_str());
  if (!root_.empty() && !RemoveTree(root_)) {
    std::string left;
    // Lists up to three levels of what remains, so the failure message points at the file that was
    // held.
    for (const std::string& name : NamesIn(root_)) {
      left += " " + name;
      for (const std::string& inner : NamesIn(root_ + "\\" + name)) {
        left += " " + name + "/" + inner;
        for (const std::string& deeper : NamesIn(root_ + "\\" + name + "\\" + inner))
          left += " " + name + "/" + inner + "/" + deeper;
      }
    }
    ADD_FAILURE() << "the temporary tree " << root_
                  << " could not be removed (a handle left open?); left:" << left;
  }
  SetEnv("UPDATER_SYSROOT", savedSysroot_, hadSysroot_);
  SetEnv("XDG_DOCUMENTS_DIR", savedDocuments_, hadDocuments_);
}

// Replaces any existing file. Empty input skips the loop and still leaves an empty file, with true
// returned.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    // Pieces of at most 1 MiB keep the count within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    // A short write counts as failure and ends the loop.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  CloseHandle(file);
  return ok;
}

// A directory that cannot be listed gives the same empty set as an empty one. The set is sorted,
// so comparisons do not depend on the listing order.
std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

std::string ReadFileBytes(const std::string& path, bool* ok) {
  // Set to false first, so that the early return for a file that cannot be opened already reports
  // failure.
  if (ok) *ok = false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  std::vector<char> buffer(1 << 16);
  bool good = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      // After a read error the bytes gathered so far are still returned, and only ok shows that
      // they are incomplete.
      good = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer.data(), got);
  }
  CloseHandle(file);
  if (ok) *ok = good;
  return bytes;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectoryPath(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // The invalid value has every bit set, the directory bit included, so it must be ruled out
  // before the bit is tested.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes one level only; false if the parent is missing or the name is already taken.
bool MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link, bool directory) {
#ifdef _WIN32
  typedef BOOLEAN(WINAPI * CreateLink)(LPCSTR, LPCSTR, DWORD);
  // The function is looked up at run time, so a system without it yields false here instead of a
  // program that does not start.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto create = kernel ? reinterpret_cast<CreateLink>(
                             reinterpret_cast<void*>(GetProcAddress(kernel, "CreateSymbolicLinkA")))
                       : nullptr;
  // 1: a directory link; 2: allowed without the privilege where developer mode is on.
  if (!create || !create(link.c_str(), target.c_str(), (directory ? 1 : 0) | 2)) return false;
  // Some systems report success and make nothing: only a link that is there counts.
  DWORD attributes = GetFileAttributesA(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  (void)directory;
  // symlink() takes the target first, whereas the Windows call above takes the link first.
  return symlink(HostForm(target).c_str(), HostForm(link).c_str()) == 0;
#endif
}

bool RemoveTree(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // A path that is already gone counts as removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // A link is deleted as itself, before any listing, so nothing in its target is touched. A
  // directory link needs the directory call.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str()) != FALSE
                                                   : DeleteFileA(path.c_str()) != FALSE;
  }
  // Windows refuses to delete a read-only file, so the attribute goes first.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileA(path.c_str()) != FALSE;
  // Names are collected and the search closed before anything is deleted: the listing is not
  // disturbed, and no open search handle keeps the directory from being removed.
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
        names.push_back(data.cFileName);
      }
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  bool ok = true;
  // The recursive call stands left of &&, so the remaining entries are still tried after one
  // fails.
  for (const std::string& name : names) ok = RemoveTree(path + "\\" + name) && ok;
  return RemoveDirectoryA(path.c_str()) != FALSE && ok;
}

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A return of MAX_PATH means the path was cut off; it is treated like a failure and gives an
  // empty string. Otherwise C:\out\tests.exe gives C:\out.
  std::string text(path, length < MAX_PATH ? length : 0);
  size_t slash = text.rfind('\\');
  return slash == std::string::npos ? text : text.substr(0, slash);
}

}  // namespace test_support
