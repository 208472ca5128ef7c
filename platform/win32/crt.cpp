// C-runtime calls that take a path, with the Windows C runtime's behaviour.
#include "platform/win32/crt.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "platform/win32/base.h"
#include "platform/win32/file_semantics.h"
#include "platform/win32/files.h"
#include "platform/win32/path_map.h"

namespace {

int ErrnoFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// A text-mode stream: "\n" is written as "\r\n" and "\r\n" read as "\n".
struct TextCookie {
  int fd;
  int pending = -1;  // a byte read ahead after a final "\r"
};

// Every open text stream's cookie, reachable from here: the C library keeps the stream where the
// leak checker does not look, so a stream still open when the process exits (the update log of
// a run that ends through exit) would otherwise be reported as leaked.
std::mutex& LiveCookiesLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::set<TextCookie*>& LiveCookies() {
  static std::set<TextCookie*>* live = new std::set<TextCookie*>;
  return *live;
}

ssize_t TextRead(void* c, char* buffer, size_t size) {
  auto* cookie = static_cast<TextCookie*>(c);
  if (size == 0) return 0;
  size_t filled = 0;
  if (cookie->pending >= 0) {
    buffer[filled++] = static_cast<char>(cookie->pending);
    cookie->pending = -1;
  }
  while (filled == 0 || (filled == 1 && buffer[0] == '\r')) {
    ssize_t n = read(cookie->fd, buffer + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return filled ? static_cast<ssize_t>(filled) : -1;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
    if (filled > 1 || buffer[0] != '\r') break;
  }
  // Collapse "\r\n"; a final "\r" looks at the next byte first.
  size_t out = 0;
  for (size_t i = 0; i < filled; ++i) {
    if (buffer[i] == '\r') {
      if (i + 1 < filled) {
        if (buffer[i + 1] == '\n') continue;
      } else {
        char next;
        ssize_t n;
        do {
          n = read(cookie->fd, &next, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1) {
          if (next == '\n') {
            buffer[out++] = '\n';
            continue;
          }
          cookie->pending = static_cast<unsigned char>(next);
        }
      }
    }
    buffer[out++] = buffer[i];
  }
  return static_cast<ssize_t>(out);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t TextWrite(void* c, const char* buffer, size_t size) {
  auto* cookie = static_cast<TextCookie*>(c);
  char out[8192];
  size_t used = 0;
  size_t consumed = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof out) {
      if (!WriteAll(cookie->fd, out, used)) return static_cast<ssize_t>(consumed);
      consumed = i;
      used = 0;
    }
    if (buffer[i] == '\n') out[used++] = '\r';
    out[used++] = buffer[i];
  }
  if (!WriteAll(cookie->fd, out, used)) return static_cast<ssize_t>(consumed);
  return static_cast<ssize_t>(size);
}

int TextSeek(void* c, off64_t* position, int whence) {
  auto* cookie = static_cast<TextCookie*>(c);
  if (cookie->pending >= 0) {
    lseek(cookie->fd, -1, SEEK_CUR);
    cookie->pending = -1;
  }
  off64_t result = lseek(cookie->fd, *position, whence);
  if (result < 0) return -1;
  *position = result;
  return 0;
}

int TextClose(void* c) {
  auto* cookie = static_cast<TextCookie*>(c);
  int r = close(cookie->fd);
  {
    std::lock_guard<std::mutex> lock(LiveCookiesLock());
    LiveCookies().erase(cookie);
  }
  delete cookie;
  return r;
}

}  // namespace

FILE* _fsopen(const char* filename, const char* mode, int shflag) {
  if (!filename || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  win32_standin::OpenRequest request;
  bool plus = false, binary = false;
  for (const char* m = mode + 1; *m && *m != ','; ++m) {
    if (*m == '+') plus = true;
    if (*m == 'b') binary = true;
    if (*m == 't') binary = false;
  }
  switch (mode[0]) {
    case 'r':
      request.access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      request.disposition = OPEN_EXISTING;
      break;
    case 'w':
      request.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      request.disposition = CREATE_ALWAYS;
      break;
    case 'a':
      request.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      request.disposition = OPEN_ALWAYS;
      request.append = true;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  switch (shflag) {
    case _SH_DENYNO:
      request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case _SH_DENYWR:
      request.share = FILE_SHARE_READ;
      break;
    case _SH_DENYRD:
      request.share = FILE_SHARE_WRITE;
      break;
    case _SH_DENYRW:
      request.share = 0;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  request.flagsAndAttributes = FILE_ATTRIBUTE_NORMAL;
  std::string host = win32_standin::HostPath(filename);
  win32_standin::OpenResult opened = win32_standin::OpenHostFile(host, request);
  if (opened.fd < 0) {
    SetLastError(opened.error);
    errno = ErrnoFromError(opened.error);
    return nullptr;
  }
  std::string fmode(1, mode[0]);
  if (plus) fmode += '+';
  FILE* stream = nullptr;
  if (binary) {
    stream = fdopen(opened.fd, fmode.c_str());
    if (!stream) close(opened.fd);
  } else {
    auto* cookie = new TextCookie{opened.fd};
    {
      std::lock_guard<std::mutex> lock(LiveCookiesLock());
      LiveCookies().insert(cookie);
    }
    cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
    stream = fopencookie(cookie, fmode.c_str(), io);
    if (!stream) TextClose(cookie);
  }
  return stream;
}

int _stat64(const char* path, struct _stat64* buffer) {
  std::string host = win32_standin::HostPath(path);
  struct stat st;
  if (!buffer || host.empty()) {
    errno = buffer ? ENOENT : EINVAL;
    return -1;
  }
  if (stat(host.c_str(), &st) != 0) {
    if (errno == ENOTDIR) errno = ENOENT;
    return -1;
  }
  std::memset(buffer, 0, sizeof *buffer);
  bool directory = S_ISDIR(st.st_mode);
  unsigned mode = directory ? (_S_IFDIR | _S_IREAD | _S_IWRITE | _S_IEXEC) : (_S_IFREG | _S_IREAD);
  if (!directory) {
    if (st.st_mode & S_IWUSR) mode |= _S_IWRITE;
    size_t n = host.size();
    auto ends = [&](const char* ext) {
      return n >= 4 && strcasecmp(host.c_str() + n - 4, ext) == 0;
    };
    if (ends(".exe") || ends(".com") || ends(".bat") || ends(".cmd")) mode |= _S_IEXEC;
  }
  // The owner's bits are repeated for group and others, as the Windows C runtime reports them.
  mode |= ((mode & 0700) >> 3) | ((mode & 0700) >> 6);
  buffer->st_mode = static_cast<uint16_t>(mode);
  buffer->st_nlink = 1;
  buffer->st_size = directory ? 0 : st.st_size;
  buffer->st_atime = st.st_atim.tv_sec;
  buffer->st_mtime = st.st_mtim.tv_sec;
  buffer->st_ctime = st.st_ctim.tv_sec;
  return 0;
}

int _unlink(const char* filename) {
  if (DeleteFileA(filename)) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}
