#include "platform/win32/file_semantics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/win32/base.h"
#include "platform/win32/files.h"

namespace win32_standin {
namespace {

// Hidden, system and archive (and read-only for directories) live in this extended attribute,
// as a decimal number.
const char kAttributeName[] = "user.win32.attributes";
constexpr DWORD kStoredBits =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Share modes are byte locks on open file descriptions (OFD locks), far beyond any real data:
// one byte for each kind of access a handle holds and one for each kind it refuses to share.
// OFD locks belong to the open file, so they separate handles of one process as well as of
// different processes.
constexpr off_t kLockBase = 0x7FFFFFFFFFFF0000;
enum LockSlot { kHasRead, kHasWrite, kHasDelete, kDenyRead, kDenyWrite, kDenyDelete };

// A lock of `type` on the one byte of `slot`.
struct flock SlotLock(short type, int slot) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + slot;
  fl.l_len = 1;
  return fl;
}

bool HeldByOthers(int fd, int slot) {
  struct flock fl = SlotLock(F_WRLCK, slot);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void Hold(int fd, int slot) {
  struct flock fl = SlotLock(F_RDLCK, slot);
  fcntl(fd, F_OFD_SETLK, &fl);  // a write-only descriptor cannot hold one; it then shares all
}

std::mutex& ShareMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

bool WantsDelete(DWORD access) {
  return access & (DELETE | GENERIC_ALL);
}

DWORD StoredBits(const std::string& host, bool isDirectory, bool isLink) {
  char value[16];
  ssize_t n = isLink ? lgetxattr(host.c_str(), kAttributeName, value, sizeof value - 1)
                     : getxattr(host.c_str(), kAttributeName, value, sizeof value - 1);
  if (n <= 0) return isDirectory || isLink ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  value[n] = '\0';
  return static_cast<DWORD>(std::strtoul(value, nullptr, 10));
}

}  // namespace

bool EndsWithExe(const std::string& host) {
  return host.size() >= 4 && strcasecmp(host.c_str() + host.size() - 4, ".exe") == 0;
}

void StoreAttributeBits(const std::string& host, DWORD bits) {
  std::string value = std::to_string(bits);
  setxattr(host.c_str(), kAttributeName, value.data(), value.size(), 0);  // kept where allowed
}

bool WantsRead(DWORD access) {
  return access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA);
}

bool WantsWrite(DWORD access) {
  return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}

bool IsReadOnly(const std::string& host, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return StoredBits(host, true, false) & FILE_ATTRIBUTE_READONLY;
  return (st.st_mode & S_IWUSR) == 0;
}

DWORD AttributesFromStat(const std::string& host, const struct stat& st, bool isLink) {
  DWORD attributes = 0;
  if (isLink) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    // A link to a directory is a directory link, as on Windows.
    if (stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    return attributes;
  }
  bool isDirectory = S_ISDIR(st.st_mode);
  DWORD stored = StoredBits(host, isDirectory, false);
  attributes |= stored & (kStoredBits | (isDirectory ? FILE_ATTRIBUTE_READONLY : 0));
  if (isDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!isDirectory && (st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD AttributesOf(const std::string& host) {
  struct stat st;
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (lstat(host.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingError(host) : ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesFromStat(host, st, S_ISLNK(st.st_mode));
}

DWORD MissingError(const std::string& host) {
  std::string parent = host;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  size_t slash = parent.find_last_of('/');
  if (slash == std::string::npos)
    return ERROR_FILE_NOT_FOUND;  // relative, in the current directory
  parent = slash == 0 ? "/" : parent.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

bool DeleteDeniedByOthers(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::lock_guard<std::mutex> lock(ShareMutex());
  bool denied = HeldByOthers(fd, kDenyDelete);
  close(fd);
  return denied;
}

OpenResult OpenHostFile(const std::string& host, const OpenRequest& request) {
  OpenResult result;
  if (host.empty()) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  const DWORD disposition = request.disposition;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    result.error = ERROR_INVALID_PARAMETER;
    return result;
  }
  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    result.error = ErrorFromErrno(errno);
    if (errno == ENOTDIR) result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  const bool write = WantsWrite(request.access);
  if (exists) {
    if (disposition == CREATE_NEW) {
      result.error = ERROR_FILE_EXISTS;
      return result;
    }
    if (S_ISDIR(st.st_mode)) {
      // Directories open only for reading their attributes, with backup semantics.
      if (!(request.flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || write ||
          disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
        result.error = ERROR_ACCESS_DENIED;
        return result;
      }
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    result.error = MissingError(host);
    return result;
  }
  if (disposition == TRUNCATE_EXISTING && !write) {
    result.error = ERROR_INVALID_PARAMETER;
    return result;
  }
  const bool truncate =
      exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  const DWORD wanted = request.flagsAndAttributes & 0xFFFF;
  if (exists && !S_ISDIR(st.st_mode)) {
    // Read-only holds even for root: checked here, not left to the kernel.
    if ((write || truncate || WantsDelete(request.access)) && IsReadOnly(host, st)) {
      result.error = ERROR_ACCESS_DENIED;
      return result;
    }
    // Replacing a hidden or system file must name those attributes again.
    if (disposition == CREATE_ALWAYS) {
      DWORD current = StoredBits(host, false, false);
      DWORD guarded = current & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
      if ((wanted & guarded) != guarded) {
        result.error = ERROR_ACCESS_DENIED;
        return result;
      }
    }
  }

  int flags = O_CLOEXEC | (request.append ? O_APPEND : 0);
  if (request.flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
  bool created = false;
  int fd = -1;
  if (!exists) {
    // Windows decides what runs by the name: a new ".exe" gets the execute bits.
    mode_t mode = EndsWithExe(host) ? 0777 : 0666;
    if (wanted & FILE_ATTRIBUTE_READONLY) mode &= ~0222;
    fd = open(host.c_str(), flags | O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      created = true;
    } else if (errno == EEXIST && disposition != CREATE_NEW) {
      exists = stat(host.c_str(), &st) == 0;  // made meanwhile: open it as an existing file
    } else {
      result.error =
          errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
      if (errno == EEXIST) result.error = ERROR_FILE_EXISTS;
      return result;
    }
  }
  if (fd < 0) {
    if (S_ISDIR(st.st_mode)) {
      fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (write || truncate) {
      fd = open(host.c_str(), flags | O_RDWR);
      if (fd < 0 && errno == EACCES) fd = open(host.c_str(), flags | O_WRONLY);
    } else {
      fd = open(host.c_str(), flags | O_RDONLY);
    }
    if (fd < 0) {
      result.error = ErrorFromErrno(errno);
      return result;
    }
  }

  // Only opens for reading, writing or deleting take part in sharing, as on Windows: a handle
  // for attributes alone neither meets nor sets share modes.
  const bool dataAccess = WantsRead(request.access) || write || WantsDelete(request.access);
  if (dataAccess) {
    std::lock_guard<std::mutex> lock(ShareMutex());
    const DWORD access = request.access;
    const DWORD share = request.share;
    bool conflict = (WantsRead(access) && HeldByOthers(fd, kDenyRead)) ||
                    (write && HeldByOthers(fd, kDenyWrite)) ||
                    (WantsDelete(access) && HeldByOthers(fd, kDenyDelete)) ||
                    (!(share & FILE_SHARE_READ) && HeldByOthers(fd, kHasRead)) ||
                    (!(share & FILE_SHARE_WRITE) && HeldByOthers(fd, kHasWrite)) ||
                    (!(share & FILE_SHARE_DELETE) && HeldByOthers(fd, kHasDelete));
    if (conflict) {
      close(fd);
      if (created) unlink(host.c_str());
      result.error = ERROR_SHARING_VIOLATION;
      return result;
    }
    if (WantsRead(access)) Hold(fd, kHasRead);
    if (write) Hold(fd, kHasWrite);
    if (WantsDelete(access)) Hold(fd, kHasDelete);
    if (!(share & FILE_SHARE_READ)) Hold(fd, kDenyRead);
    if (!(share & FILE_SHARE_WRITE)) Hold(fd, kDenyWrite);
    if (!(share & FILE_SHARE_DELETE)) Hold(fd, kDenyDelete);
  }

  if (truncate) {
    if (ftruncate(fd, 0) != 0) {
      result.error = ErrorFromErrno(errno);
      close(fd);
      return result;
    }
    // The replaced file takes the new attributes, keeping its hidden and system bits.
    DWORD bits = (StoredBits(host, false, false) | wanted | FILE_ATTRIBUTE_ARCHIVE) & kStoredBits;
    if (bits != FILE_ATTRIBUTE_ARCHIVE) StoreAttributeBits(host, bits);
    mode_t mode = st.st_mode & 07777;
    if (wanted & FILE_ATTRIBUTE_READONLY) mode &= ~0222;
    if (EndsWithExe(host)) mode |= (mode & 0444) >> 2;
    if (mode != (st.st_mode & 07777)) fchmod(fd, mode);
  } else if (created && (wanted & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
    StoreAttributeBits(host, (wanted & kStoredBits) | FILE_ATTRIBUTE_ARCHIVE);
  }
  result.fd = fd;
  result.existed = exists;
  return result;
}

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

struct timespec TimespecFromFileTime(const FILETIME& ft) {
  int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  struct timespec ts;
  int64_t seconds = ticks / 10000000LL;
  ts.tv_sec = static_cast<time_t>(seconds - 11644473600LL);
  ts.tv_nsec = static_cast<long>(ticks % 10000000LL) * 100;
  return ts;
}

}  // namespace win32_standin
