// Starting a service's process: the image path is a Windows command line; its program is started
// detached from the caller, as the manager (not the caller) owns a service's process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/win32/path_map.h"
#include "platform/win32/service_database.h"

extern char** environ;

namespace win32_standin {
namespace {

// Splits a command line at blanks outside double quotes, dropping the quotes.
std::vector<std::string> SplitArguments(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

bool IsFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program and its arguments. An unquoted image path names its program as a whole when such
// a file exists (paths with blanks), otherwise up to the first blank.
std::vector<std::string> CommandOf(const std::string& imagePath) {
  if (!imagePath.empty() && imagePath[0] != '"' && IsFile(HostPath(imagePath.c_str()))) {
    return {imagePath};
  }
  return SplitArguments(imagePath);
}

DWORD ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

size_t ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

DWORD SpawnServiceProcess(const std::string& imagePath, ServiceRun& run) {
  std::vector<std::string> command = CommandOf(imagePath);
  if (command.empty()) return ERROR_FILE_NOT_FOUND;
  std::string program = HostPath(command[0].c_str());
  struct stat st;
  if (stat(program.c_str(), &st) != 0) return ErrorOf(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;

  char systemDirectory[MAX_PATH] = {};
  GetSystemDirectoryA(systemDirectory, sizeof systemDirectory);
  std::string workDir = HostPath(systemDirectory);
  struct stat wd;
  if (workDir.empty() || stat(workDir.c_str(), &wd) != 0 || !S_ISDIR(wd.st_mode)) workDir = "/";

  // Everything the child needs is prepared before fork: between fork and exec only
  // async-signal-safe calls are made.
  std::vector<std::string> hostArgs;
  hostArgs.push_back(program);
  for (size_t i = 1; i < command.size(); ++i) hostArgs.push_back(command[i]);
  std::vector<char*> argv;
  for (std::string& a : hostArgs) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return ErrorOf(errno);
  // With a standard stream closed the pipe could land on 0 to 2, which the child overwrites.
  if (report[1] < 3) {
    int moved = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    close(report[1]);
    if (moved < 0) {
      close(report[0]);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    report[1] = moved;
  }

  pid_t middle = fork();
  if (middle < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return ErrorOf(error);
  }
  if (middle == 0) {
    // The middle process leaves the caller's session and exits at once, so the service's
    // process is nobody's child here and never waits as a zombie for the caller.
    close(report[0]);
    setsid();
    pid_t service = fork();
    if (service != 0) _exit(service < 0 ? 1 : 0);

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);

    pid_t self = getpid();
    WriteAll(report[1], &self, sizeof self);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // Keep only the report pipe (close-on-exec, at 3) besides the standard streams.
    int w = report[1];
    if (w != 3) {
      if (dup3(w, 3, O_CLOEXEC) < 0) _exit(127);
    }
    closefrom(4);
    if (chdir(workDir.c_str()) != 0) {
      // The working directory is a courtesy; the service runs anyway.
    }
    execve(argv[0], argv.data(), environ);
    int error = errno;
    WriteAll(3, &error, sizeof error);
    _exit(127);
  }

  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t service = 0;
  int execError = 0;
  size_t got = ReadAll(report[0], &service, sizeof service);
  size_t gotError = got == sizeof service ? ReadAll(report[0], &execError, sizeof execError) : 0;
  close(report[0]);
  if (got != sizeof service) return ERROR_NOT_ENOUGH_MEMORY;  // the process could not be made
  if (gotError == sizeof execError) return ErrorOf(execError);

  run.pid = service;
  run.startTime = ProcessStartTime(service);
  return 0;
}

}  // namespace win32_standin
