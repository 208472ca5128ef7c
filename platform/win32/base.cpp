// kernel32 basics: last error, threads, time, command line, well-known places, code pages.
#include "platform/win32/base.h"

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <iconv.h>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win32/kernel_object.h"
#include "platform/win32/path_map.h"

namespace {

thread_local DWORD lastError = 0;

// Copies text into a caller's buffer as the GetCurrentDirectory family does: the length without
// terminator when it fits, otherwise the size needed including the terminator.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetLastError() {
  return lastError;
}
void SetLastError(DWORD dwErrCode) {
  lastError = dwErrCode;
}

namespace win32_standin {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EBUSY:
    case EAGAIN:
      return ERROR_SHARING_VIOLATION;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

void SetLastErrorFromErrno(int error) {
  SetLastError(ErrorFromErrno(error));
}

namespace {

class ThreadObject : public KernelObject {
 public:
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return WaitUntil(cv_, lock, milliseconds, [this] { return done_; });
  }

  void Finish(DWORD exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    exitCode_ = exitCode;
    done_ = true;
    cv_.notify_all();
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ ? exitCode_ : STILL_ACTIVE;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  DWORD exitCode_ = 0;
};

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::shared_ptr<ThreadObject> object;
  std::promise<DWORD> id;  // the thread's own id, as GetCurrentThreadId reports it there
};

void* RunThread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  start->id.set_value(GetCurrentThreadId());
  DWORD code = start->routine(start->parameter);
  start->object->Finish(code);
  return nullptr;
}

std::mutex commandLineMutex;
std::string* commandLine = nullptr;

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      bool blank = args[0].find_first_of(" \t") != std::string::npos;
      line = blank ? "\"" + args[0] + "\"" : args[0];
    } else {
      line += " " + args[i];
    }
  }
  return line;
}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress || dwCreationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  auto* start = new ThreadStart{lpStartAddress, lpParameter, object, {}};
  std::future<DWORD> id = start->id.get_future();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize >= 65536) pthread_attr_setstacksize(&attr, dwStackSize);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, RunThread, start);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    delete start;
    SetLastErrorFromErrno(error);
    return nullptr;
  }
  DWORD threadId = id.get();
  if (lpThreadId) *lpThreadId = threadId;
  return RegisterHandle(object);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = HandleAs<ThreadObject>(hThread);
  if (!thread || !lpExitCode) {
    if (thread) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
  }
}

DWORD GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}
DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(syscall(SYS_gettid));
}

void StandinSetCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  std::lock_guard<std::mutex> lock(commandLineMutex);
  delete commandLine;
  commandLine = new std::string(JoinCommandLine(args));
}

LPSTR GetCommandLineA() {
  std::lock_guard<std::mutex> lock(commandLineMutex);
  if (!commandLine) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
      size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      args.push_back(raw.substr(start, end - start));
      start = end + 1;
    }
    commandLine = new std::string(JoinCommandLine(args));
  }
  return commandLine->data();
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char host[4096];
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  if (n < 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  host[n] = '\0';
  std::string path = WindowsPath(host);
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    // Cut to the buffer, terminated, as Windows does.
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

BOOL SetDefaultDllDirectories(DWORD DirectoryFlags) {
  const DWORD known = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                      LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  if (DirectoryFlags == 0 || (DirectoryFlags & ~known) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char host[4096];
  if (!getcwd(host, sizeof host)) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  return CopyOut(WindowsPath(host), lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  std::string host = HostPath(lpPathName);
  if (host.empty() || chdir(host.c_str()) != 0) {
    SetLastErrorFromErrno(host.empty() ? ENOENT : errno);
    return FALSE;
  }
  return TRUE;
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyOut("C:\\Windows\\system32", lpBuffer, uSize);
}

UINT GetACP() {
  return CP_UTF8;
}

BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  if (CodePage == CP_ACP || CodePage == CP_OEMCP) CodePage = GetACP();
  switch (CodePage) {
    case 936:  // GBK
    case 949:  // Unified Hangul
    case 950:  // Big5
      return TestChar >= 0x81 && TestChar <= 0xFE;
    case 932:  // Shift JIS
      return (TestChar >= 0x81 && TestChar <= 0x9F) || (TestChar >= 0xE0 && TestChar <= 0xFC);
    default:
      return FALSE;
  }
}

namespace {

const char* CharsetOf(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_OEMCP) codePage = GetACP();
  switch (codePage) {
    case CP_UTF8:
      return "UTF-8";
    case 936:
      return "GBK";
    case 950:
      return "BIG5";
    case 932:
      return "SHIFT_JIS";
    case 949:
      return "CP949";
    case 1252:
      return "CP1252";
    case 20127:
      return "ASCII";
    default:
      return nullptr;
  }
}

// Converts between a code page and wchar_t through iconv. Bytes that do not convert are
// replaced (or fail the call when strict).
bool Convert(const char* from, const char* to, const char* in, size_t inSize, std::string* out,
             bool strict, const std::string& replacement, bool* replaced) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  std::vector<char> buffer(4096);
  char* src = const_cast<char*>(in);
  size_t left = inSize;
  bool ok = true;
  while (left > 0) {
    char* dst = buffer.data();
    size_t room = buffer.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buffer.data(), dst);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (strict) {
        ok = false;
        break;
      }
      // Skip one input unit (one byte, or one wide character).
      size_t unit = std::strcmp(from, "WCHAR_T") == 0 ? sizeof(wchar_t) : 1;
      if (unit > left) unit = left;
      src += unit;
      left -= unit;
      out->append(replacement);
      if (replaced) *replaced = true;
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  const char* charset = CharsetOf(CodePage);
  if (!charset || !lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size =
      cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::string wide;
  wchar_t fffd = 0xFFFD;
  std::string replacement(reinterpret_cast<const char*>(&fffd), sizeof fffd);
  if (!Convert(charset, "WCHAR_T", lpMultiByteStr, size, &wide, dwFlags & MB_ERR_INVALID_CHARS,
               replacement, nullptr)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  int count = static_cast<int>(wide.size() / sizeof(wchar_t));
  if (cchWideChar == 0) return count;
  if (count > cchWideChar) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpWideCharStr, wide.data(), wide.size());
  return count;
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  const char* charset = CharsetOf(CodePage);
  if (!charset || !lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t count =
      cchWideChar < 0 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string narrow;
  bool replaced = false;
  Convert("WCHAR_T", charset, reinterpret_cast<const char*>(lpWideCharStr), count * sizeof(wchar_t),
          &narrow, false, lpDefaultChar ? lpDefaultChar : "?", &replaced);
  if (lpUsedDefaultChar) *lpUsedDefaultChar = replaced ? TRUE : FALSE;
  if (cbMultiByte == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

// Time. FILETIME counts 100 ns from 1601-01-01; days are converted with the proleptic
// Gregorian calendar.
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDays1601 = 134774;

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

uint64_t Ticks(const FILETIME* ft) {
  return (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}

void SetTicks(LPFILETIME ft, uint64_t ticks) {
  ft->dwLowDateTime = static_cast<DWORD>(ticks);
  ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// The local time zone's offset from UTC now, in seconds east.
int64_t CurrentOffsetSeconds() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

void NowAsSystemTime(LPSYSTEMTIME st, bool local) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t ticks = (static_cast<int64_t>(now.tv_sec) + kEpochDays1601 * 86400) * kTicksPerSecond +
                  now.tv_nsec / 100;
  if (local) ticks += CurrentOffsetSeconds() * kTicksPerSecond;
  FILETIME ft;
  SetTicks(&ft, static_cast<uint64_t>(ticks));
  FileTimeToSystemTime(&ft, st);
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kEpochDays1601;
  int64_t ticks = days * kTicksPerDay +
                  ((st->wHour * 60 + st->wMinute) * 60 + st->wSecond) * kTicksPerSecond +
                  st->wMilliseconds * 10000;
  SetTicks(ft, static_cast<uint64_t>(ticks));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t ticks = Ticks(ft);
  int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
  uint64_t rest = ticks % kTicksPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kEpochDays1601, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
  st->wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60) % 60);
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  st->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpLocalFileTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t ticks =
      static_cast<int64_t>(Ticks(lpLocalFileTime)) - CurrentOffsetSeconds() * kTicksPerSecond;
  SetTicks(lpFileTime, static_cast<uint64_t>(ticks));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpLocalFileTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t ticks =
      static_cast<int64_t>(Ticks(lpFileTime)) + CurrentOffsetSeconds() * kTicksPerSecond;
  SetTicks(lpLocalFileTime, static_cast<uint64_t>(ticks));
  return TRUE;
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  NowAsSystemTime(lpSystemTime, true);
}
void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  NowAsSystemTime(lpSystemTime, false);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  SetTicks(ft, static_cast<uint64_t>((static_cast<int64_t>(now.tv_sec) + kEpochDays1601 * 86400) *
                                         kTicksPerSecond +
                                     now.tv_nsec / 100));
}
