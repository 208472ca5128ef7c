// Processes on POSIX with Windows semantics: the snapshot walks /proc in process-id order,
// terminating kills, and "open" starts an executable detached or hands an address to xdg-open.
#include "platform/win32/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/base.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/path_map.h"

namespace win32_standin {
namespace {

struct ProcessInfo {
  DWORD pid;
  DWORD parent;
  DWORD threads;
  std::string exeFile;
};

// Reads a whole small file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// The host path of a process's program file, without the " (deleted)" that the kernel adds once
// the file is gone (Windows keeps naming the image it started from); empty with errno set when
// it cannot be read (a kernel thread, another user's process).
std::string ProgramFile(DWORD pid) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::string();
  std::string exe(target, static_cast<size_t>(n));
  const char kDeleted[] = " (deleted)";
  const size_t deletedLength = sizeof kDeleted - 1;
  if (exe.size() > deletedLength &&
      exe.compare(exe.size() - deletedLength, deletedLength, kDeleted) == 0) {
    exe.resize(exe.size() - deletedLength);
  }
  return exe;
}

// Fills `info` from /proc/<pid>; false for a process that is gone or already exited (a zombie
// is no longer a running process on Windows either).
bool ReadProcess(DWORD pid, ProcessInfo& info) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = ReadSmallFile(dir + "/stat");
  // "pid (comm) state ppid ..."; comm may itself hold blanks and parentheses.
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string comm = stat.substr(open + 1, close - open - 1);
  std::vector<std::string> fields;
  size_t pos = close + 1;
  while (pos < stat.size()) {
    while (pos < stat.size() && stat[pos] == ' ') ++pos;
    size_t end = stat.find(' ', pos);
    if (end == std::string::npos) end = stat.size();
    if (end > pos) fields.push_back(stat.substr(pos, end - pos));
    pos = end;
  }
  // fields[0] is the state, [1] the parent, [17] the thread count.
  if (fields.size() < 18) return false;
  if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return false;
  info.pid = pid;
  info.parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
  info.threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));

  const std::string exe = ProgramFile(pid);
  if (!exe.empty()) {
    const size_t slash = exe.rfind('/');
    info.exeFile = slash == std::string::npos ? exe : exe.substr(slash + 1);
  } else {
    // Kernel threads and processes we may not inspect: the kernel's short name.
    info.exeFile = comm;
  }
  return true;
}

// The real user id of a process ("Uid:" in /proc/PID/status); false when it is gone.
bool ProcessUser(DWORD pid, DWORD& uid) {
  const std::string status = ReadSmallFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  uid = static_cast<DWORD>(std::strtoul(status.c_str() + at + 5, nullptr, 10));
  return true;
}

class Snapshot : public KernelObject {
 public:
  std::vector<ProcessInfo> processes;
  size_t next = 0;
};

class Process : public KernelObject {
 public:
  explicit Process(DWORD pid, DWORD access) : pid(pid), access(access) {}
  DWORD pid;
  DWORD access;
};

bool FillEntry(Snapshot& snapshot, LPPROCESSENTRY32 entry) {
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (snapshot.next >= snapshot.processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  const ProcessInfo& info = snapshot.processes[snapshot.next++];
  const DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof(PROCESSENTRY32));
  entry->dwSize = size;
  entry->th32ProcessID = info.pid;
  entry->cntThreads = info.threads;
  entry->th32ParentProcessID = info.parent;
  entry->pcPriClassBase = 8;  // normal priority
  const size_t length = std::min(info.exeFile.size(), sizeof(entry->szExeFile) - 1);
  std::memcpy(entry->szExeFile, info.exeFile.data(), length);
  entry->szExeFile[length] = '\0';
  return true;
}

// Splits a parameter string as a Windows program's runtime splits its command line: blanks and
// tabs separate, double quotes group, backslashes escape only before a double quote.
std::vector<std::string> SplitParameters(const char* text) {
  std::vector<std::string> args;
  if (text == nullptr) return args;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    std::string arg;
    bool quoted = false;
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        size_t slashes = 0;
        while (*p == '\\') {
          ++slashes;
          ++p;
        }
        if (*p == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {  // "" inside quotes is one literal quote
          arg += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

// "scheme:rest" with a scheme of two or more letters (one letter is a drive).
bool IsAddress(const char* file) {
  if (!((file[0] >= 'a' && file[0] <= 'z') || (file[0] >= 'A' && file[0] <= 'Z'))) return false;
  size_t i = 1;
  while ((file[i] >= 'a' && file[i] <= 'z') || (file[i] >= 'A' && file[i] <= 'Z') ||
         (file[i] >= '0' && file[i] <= '9') || file[i] == '+' || file[i] == '-' || file[i] == '.') {
    ++i;
  }
  return i >= 2 && file[i] == ':';
}

std::string FindOnPath(const char* name) {
  const char* path = getenv("PATH");
  if (path == nullptr) return std::string();
  std::string list(path);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

// Starts `program` with `args` (args[0] included) as a detached process: its own session,
// reparented away from us, no descriptors of ours but /dev/null as its standard streams. Returns
// 0 or the errno of the failed start.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                  const std::string& directory) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int error = 0;
    if (!directory.empty() && chdir(directory.c_str()) != 0) error = errno;
    if (error == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
      }
      // Windows hands a started program none of our handles.
      if (report[1] > 3) close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
      close_range(static_cast<unsigned>(report[1]) + 1, ~0u, 0);
      execv(program.c_str(), argv.data());
      error = errno;
    }
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) return error;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return EAGAIN;
  return 0;
}

// The shared engine of ShellExecuteA and ShellExecuteExA: 0 or a Win32 error code.
DWORD ShellOpen(LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory) {
  if (verb != nullptr && verb[0] != '\0' && std::strcmp(verb, "open") != 0) {
    return ERROR_NO_ASSOCIATION;
  }
  if (file == nullptr || file[0] == '\0') return ERROR_FILE_NOT_FOUND;

  std::string hostDirectory;
  if (directory != nullptr && directory[0] != '\0') hostDirectory = HostPath(directory);

  if (IsAddress(file)) {
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) return ERROR_NO_ASSOCIATION;
    int error = SpawnDetached(opener, {"xdg-open", file}, hostDirectory);
    return error == 0 ? ERROR_SUCCESS : ErrorFromErrno(error);
  }

  std::string host = HostPath(file);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode) || access(host.c_str(), X_OK) != 0) {
    return ERROR_NO_ASSOCIATION;  // not a program, and we know no handler for documents
  }
  // execv takes the path relative to the child's directory; make it absolute first.
  if (host[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) host = std::string(cwd) + "/" + host;
  }
  std::vector<std::string> args;
  args.push_back(host);
  for (std::string& arg : SplitParameters(parameters)) args.push_back(std::move(arg));
  int error = SpawnDetached(host, args, hostDirectory);
  return error == 0 ? ERROR_SUCCESS : ErrorFromErrno(error);
}

// ShellExecuteA's result for an error: the old-style code, always 32 or less.
INT_PTR ShellResultFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NO_ASSOCIATION:
      return SE_ERR_NOASSOC;
    default:
      return 0;
  }
}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD /*th32ProcessID*/) {
  auto snapshot = std::make_shared<Snapshot>();
  if (dwFlags & TH32CS_SNAPPROCESS) {
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
      SetLastErrorFromErrno(errno);
      return INVALID_HANDLE_VALUE;
    }
    std::vector<DWORD> pids;
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      unsigned long pid = std::strtoul(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<DWORD>(pid));
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    for (DWORD pid : pids) {
      ProcessInfo info;
      if (ReadProcess(pid, info)) snapshot->processes.push_back(std::move(info));
    }
  }
  return RegisterHandle(snapshot);
}

BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  auto snapshot = HandleAs<Snapshot>(hSnapshot);
  if (!snapshot) return FALSE;
  snapshot->next = 0;
  return FillEntry(*snapshot, lppe) ? TRUE : FALSE;
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  auto snapshot = HandleAs<Snapshot>(hSnapshot);
  if (!snapshot) return FALSE;
  return FillEntry(*snapshot, lppe) ? TRUE : FALSE;
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL /*bInheritHandle*/, DWORD dwProcessId) {
  if (dwProcessId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ProcessInfo info;
  if (!ReadProcess(dwProcessId, info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((dwDesiredAccess & PROCESS_TERMINATE) && kill(static_cast<pid_t>(dwProcessId), 0) != 0 &&
      errno == EPERM) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<Process>(dwProcessId, dwDesiredAccess));
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT /*uExitCode*/) {
  auto process = HandleAs<Process>(hProcess);
  if (!process) return FALSE;
  if (!(process->access & PROCESS_TERMINATE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (kill(static_cast<pid_t>(process->pid), SIGKILL) != 0) {
    // A process that has already ended cannot be terminated: access denied, as on Windows.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI QueryFullProcessImageNameA(HANDLE hProcess, DWORD dwFlags, LPSTR lpExeName,
                                       PDWORD lpdwSize) {
  auto process = HandleAs<Process>(hProcess);
  if (!process) return FALSE;
  if (dwFlags != 0 || lpdwSize == nullptr || (lpExeName == nullptr && *lpdwSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(process->access & (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  errno = 0;
  const std::string host = ProgramFile(process->pid);
  if (host.empty()) {
    // Gone since it was opened (its /proc folder went with it), or not ours to look into.
    SetLastError(errno == ENOENT || errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::string path = WindowsPath(host);
  if (path.size() >= *lpdwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpExeName, path.c_str(), path.size() + 1);
  *lpdwSize = static_cast<DWORD>(path.size());
  return TRUE;
}

BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
  DWORD uid = 0;
  if (pSessionId == nullptr || !ProcessUser(dwProcessId, uid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pSessionId = uid;
  return TRUE;
}

BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo) {
  if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pExecInfo->hProcess = nullptr;
  DWORD error = ShellOpen(pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters,
                          pExecInfo->lpDirectory);
  pExecInfo->hInstApp =
      reinterpret_cast<HINSTANCE>(error == ERROR_SUCCESS ? 42 : ShellResultFor(error));
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HINSTANCE WINAPI ShellExecuteA(HWND /*hwnd*/, LPCSTR lpOperation, LPCSTR lpFile,
                               LPCSTR lpParameters, LPCSTR lpDirectory, INT /*nShowCmd*/) {
  DWORD error = ShellOpen(lpOperation, lpFile, lpParameters, lpDirectory);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return reinterpret_cast<HINSTANCE>(error == ERROR_SUCCESS ? 42 : ShellResultFor(error));
}
