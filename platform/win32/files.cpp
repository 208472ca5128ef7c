// kernel32 file and directory calls.
#include "platform/win32/files.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/base.h"
#include "platform/win32/file_semantics.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/path_map.h"

namespace win32_standin {
namespace {

// What an open file handle stands for. The object owns the descriptor, and the share-mode locks
// that OpenHostFile placed sit on that open file, so closing the descriptor here is also what ends
// the handle's share modes. CreateFileA and GetStdHandle create these objects.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access, std::string host, bool deleteOnClose)
      : fd(fd), access(access), host(std::move(host)), deleteOnClose(deleteOnClose) {}
  ~FileObject() override {
    // The name goes while the descriptor is still open, so the handle's locks are held until its
    // entry has been removed. POSIX keeps the data alive for any other descriptor that still has
    // the file open.
    if (deleteOnClose) unlink(host.c_str());
    close(fd);
  }

  const int fd;
  // The access the caller asked for. The descriptor may permit more, since OpenHostFile uses
  // O_RDWR for a new file even when just reading was requested, so the calls below test this value
  // and don't wait for the kernel to refuse.
  const DWORD access;
  const std::string host;
  const bool deleteOnClose;
};

// Callers keep the returned shared_ptr for the whole call. That holds the object, and so its
// descriptor, open even if the handle is closed on another thread meanwhile. On null they return
// failure without setting an error of their own.
std::shared_ptr<FileObject> FileOf(HANDLE handle) {
  return HandleAs<FileObject>(handle);
}

// The names are taken when the search starts; each entry's attributes are read when it is
// handed out, so a search that stops at its first entry costs one lstat.
class FindObject : public KernelObject {
 public:
  // Search handles end through FindClose, which unregisters them.
  bool ClosedByCloseHandle() const override { return false; }
  struct Entry {
    std::string name;
    std::string host;
  };
  std::vector<Entry> entries;
  // Index of the next entry to try. NextEntry moves it forward even past entries that have
  // vanished, so an entry is tried once.
  size_t next = 0;
};

// Returns false so that a call can set its error and leave in one statement; in the BOOL functions
// the value converts to FALSE.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

BOOL FailErrno(int error) {
  SetLastErrorFromErrno(error);
  return FALSE;
}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
  std::string host = HostPath(lpFileName);
  OpenRequest request;
  request.access = dwDesiredAccess;
  request.share = dwShareMode;
  request.disposition = dwCreationDisposition;
  request.flagsAndAttributes = dwFlagsAndAttributes;
  OpenResult opened = OpenHostFile(host, request);
  if (opened.fd < 0) {
    SetLastError(opened.error);
    return INVALID_HANDLE_VALUE;
  }
  // From here the object owns the descriptor. The access stored is the requested one, not the mode
  // the descriptor was opened with.
  auto object = std::make_shared<FileObject>(opened.fd, dwDesiredAccess, host,
                                             dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE);
  HANDLE handle = RegisterHandle(object);
  bool alwaysKind = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  // A successful open also sets the last error, which is how a caller learns whether CREATE_ALWAYS
  // or OPEN_ALWAYS met an existing file. OPEN_ALWAYS on a present file gives ERROR_ALREADY_EXISTS
  // with a valid handle; on a new one it gives ERROR_SUCCESS.
  SetLastError(opened.existed && alwaysKind ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  // Cleared before any check, so a call that fails early reports zero bytes and not whatever the
  // caller's variable held.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  if (!WantsRead(file->access)) return Fail(ERROR_ACCESS_DENIED);
  if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_INVALID_PARAMETER);
  // The two halves form one 64-bit offset: OffsetHigh 1 and Offset 0x10 give 0x100000010. The
  // value -1 marks a call without OVERLAPPED, which uses the descriptor's own position.
  off_t offset = lpOverlapped
                     ? static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) |
                                          lpOverlapped->Offset)
                     : -1;
  char* out = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  // A single read may return less than was asked, so the loop continues at out + done until the
  // count is met or end of file. If 100 bytes are wanted and 60 arrive, the next call asks for 40
  // at offset + 60.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = offset >= 0
                    ? pread(file->fd, out + done, nNumberOfBytesToRead - done, offset + done)
                    : read(file->fd, out + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      // Reading a directory's descriptor gives EISDIR, which is reported as an access error
      // instead.
      return FailErrno(errno == EISDIR ? EACCES : errno);
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  // End of file is a failure just for a read at an explicit offset. Without OVERLAPPED the same
  // read succeeds with a count of zero, and a request for zero bytes succeeds either way.
  if (lpOverlapped && done == 0 && nNumberOfBytesToRead > 0) return Fail(ERROR_HANDLE_EOF);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  if (!WantsWrite(file->access)) return Fail(ERROR_ACCESS_DENIED);
  if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_INVALID_PARAMETER);
  off_t offset = lpOverlapped
                     ? static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) |
                                          lpOverlapped->Offset)
                     : -1;
  const char* in = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  // Short writes are continued in the same way as short reads in ReadFile. If a later part fails,
  // the count still tells the caller how many bytes were written before the error.
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = offset >= 0
                    ? pwrite(file->fd, in + done, nNumberOfBytesToWrite - done, offset + done)
                    : write(file->fd, in + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return FailErrno(errno);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

namespace {

// Turns each move into an absolute one: it finds the base, adds the distance, then seeks from the
// start. This lets a target before the start be told apart from other errors. From position 100,
// FILE_CURRENT with -30 gives 70, while -101 gives ERROR_NEGATIVE_SEEK.
bool Seek(HANDLE hFile, int64_t distance, DWORD method, int64_t* position) {
  auto file = FileOf(hFile);
  if (!file) return false;
  int whence = method == FILE_BEGIN     ? SEEK_SET
               : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END     ? SEEK_END
                                        : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  // A seek of zero from the current position or the end returns that position as a number. It
  // fails on descriptors that cannot seek, such as pipes.
  off_t base = whence == SEEK_SET ? 0 : lseek(file->fd, 0, whence);
  if (base < 0) return Fail(ErrorFromErrno(errno));
  if (base + distance < 0) return Fail(ERROR_NEGATIVE_SEEK);
  off_t result = lseek(file->fd, base + distance, SEEK_SET);
  if (result < 0) return Fail(ErrorFromErrno(errno));
  *position = result;
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  // With a high word, the low word must be taken as unsigned, or its sign would overwrite the high
  // half: high 0 and low -1 mean 4294967295, while high -1 and low -10 mean -10. Without one, the
  // low word alone is signed, so -10 moves back ten bytes.
  int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                static_cast<uint32_t>(lDistanceToMove))
          : lDistanceToMove;
  int64_t position = 0;
  if (!lpDistanceToMoveHigh) {
    // Without a high word the new position must fit in 32 bits.
    auto file = FileOf(hFile);
    if (!file) return INVALID_SET_FILE_POINTER;
    // Finding the end moves the file position, so the current one is read first and put back
    // before Seek runs; otherwise a FILE_CURRENT move would start from the end.
    off_t current = lseek(file->fd, 0, SEEK_CUR);
    off_t end = lseek(file->fd, 0, SEEK_END);
    lseek(file->fd, current, SEEK_SET);
    int64_t base = dwMoveMethod == FILE_BEGIN ? 0 : dwMoveMethod == FILE_CURRENT ? current : end;
    // The limit stops at 0xFFFFFFFE because 0xFFFFFFFF is INVALID_SET_FILE_POINTER. From position
    // 0xFFFFFFF0, a move of 14 is accepted and one of 15 refused. An unknown move method skips
    // this test and is refused by Seek.
    if (dwMoveMethod <= FILE_END && base + distance > 0xFFFFFFFELL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  if (!Seek(hFile, distance, dwMoveMethod, &position)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // With a high word, a valid position can have 0xFFFFFFFF as its low half, which looks like the
  // failure value. The cleared last error is what tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  int64_t position = 0;
  if (!Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, &position)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  if (!WantsWrite(file->access)) return Fail(ERROR_ACCESS_DENIED);
  off_t here = lseek(file->fd, 0, SEEK_CUR);
  // ftruncate works both ways: a position before the end cuts the file there, and one beyond the
  // end extends it with zero bytes.
  if (here < 0 || ftruncate(file->fd, here) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  // The file's own data and the metadata that reaches it, as the system's flush of one file
  // writes; a directory's handle flushes its names.
  if (fsync(file->fd) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return FailErrno(errno);
  if (!lpFileSize) return Fail(ERROR_INVALID_PARAMETER);
  // The size stat gives for a directory depends on the file system, so zero is reported instead.
  lpFileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh)
    *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
  // A file whose low size half is 0xFFFFFFFF returns the same value as a failure, so success must
  // clear the last error for callers to distinguish them.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  // Wider than WantsWrite in one way: a handle opened for FILE_WRITE_ATTRIBUTES alone may set
  // times, though it may not write data.
  if (!(file->access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES)))
    return Fail(ERROR_ACCESS_DENIED);
  (void)lpCreationTime;  // no POSIX call sets the birth time
  struct timespec times[2];
  // Both times start as UTIME_OMIT, so futimens leaves unchanged any time the caller did not give.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  // A zero FILETIME leaves that time unchanged, as on Windows.
  auto given = [](const FILETIME* ft) { return ft && (ft->dwLowDateTime || ft->dwHighDateTime); };
  if (given(lpLastAccessTime)) times[0] = TimespecFromFileTime(*lpLastAccessTime);
  if (given(lpLastWriteTime)) times[1] = TimespecFromFileTime(*lpLastWriteTime);
  if (futimens(file->fd, times) != 0) return FailErrno(errno);
  return TRUE;
}

namespace {

// Creation time comes from statx, since struct stat has no field for it. Some file systems do not
// record it, so the result mask must be checked as well as the return value; the fallback is the
// last write time. `follow` decides whether a link or its target is asked about.
FILETIME BirthTime(const std::string& host, const struct stat& st, bool follow) {
  struct statx sx;
  if (statx(AT_FDCWD, host.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts {
      static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)
    };
    return FileTimeFromTimespec(ts);
  }
  return FileTimeFromTimespec(st.st_mtim);
}

}  // namespace

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return FailErrno(errno);
  if (lpCreationTime) *lpCreationTime = BirthTime(file->host, st, true);
  if (lpLastAccessTime) *lpLastAccessTime = FileTimeFromTimespec(st.st_atim);
  if (lpLastWriteTime) *lpLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  if (!lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(file->fd, &st) != 0) return FailErrno(errno);
  BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
  info = {};
  // The data comes from fstat on the open file, so it is passed as not being a link. Stored bits
  // such as hidden are still looked up through the path.
  info.dwFileAttributes = AttributesFromStat(file->host, st, false);
  info.ftCreationTime = BirthTime(file->host, st, true);
  info.ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
  info.ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  info.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size);
  // A directory's count on POSIX counts its subdirectories; Windows gives a directory 1.
  info.nNumberOfLinks = S_ISDIR(st.st_mode) ? 1 : static_cast<DWORD>(st.st_nlink);
  // The inode number serves as the file index, so two handles on hard links to one file report the
  // same index and volume number.
  const uint64_t index = static_cast<uint64_t>(st.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info.nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

namespace {

// lstat with the Windows error for a missing entry.
bool Lstat(const std::string& host, struct stat* st) {
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (lstat(host.c_str(), st) == 0) return true;
  return Fail(errno == ENOENT    ? MissingError(host)
              : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                 : ErrorFromErrno(errno));
}

}  // namespace

BOOL DeleteFileA(LPCSTR lpFileName) {
  std::string host = HostPath(lpFileName);
  struct stat st;
  if (!Lstat(host, &st)) return FALSE;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // A link is removed as an entry, so the read-only and sharing checks, which concern file
  // contents, apply just to what is not a link.
  if (!S_ISLNK(st.st_mode)) {
    if (IsReadOnly(host, st)) return Fail(ERROR_ACCESS_DENIED);
    if (DeleteDeniedByOthers(host)) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (unlink(host.c_str()) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  std::string from = HostPath(lpExistingFileName);
  std::string to = HostPath(lpNewFileName);
  struct stat source, target;
  if (!Lstat(from, &source)) return FALSE;
  if (to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (S_ISREG(source.st_mode) && DeleteDeniedByOthers(from)) return Fail(ERROR_SHARING_VIOLATION);
  if (to == from) {
    // The same entry under another case of its name: the rename changes the case.
    std::string given(lpNewFileName);
    // Takes the last component as the caller spelled it, because HostPath returned the existing
    // spelling. If readme.txt exists and the new name ends in README.TXT, the target becomes the
    // same directory plus README.TXT.
    std::string name = given.substr(given.find_last_of("\\/:") + 1);
    to = to.substr(0, to.find_last_of('/') + 1) + name;
  }
  bool targetExists = lstat(to.c_str(), &target) == 0;
  // A target with the same device and inode is the source itself, so the rules about replacing
  // another file do not apply to it.
  if (targetExists && (target.st_dev != source.st_dev || target.st_ino != source.st_ino)) {
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(target.st_mode) && (IsReadOnly(to, target) || DeleteDeniedByOthers(to))) {
      return Fail(ERROR_ACCESS_DENIED);
    }
  }
  // RENAME_NOREPLACE makes the kernel refuse an existing target, which also covers one created
  // after the lstat above. With MOVEFILE_REPLACE_EXISTING, plain rename replaces the target in one
  // step.
  int r = (dwFlags & MOVEFILE_REPLACE_EXISTING)
              ? rename(from.c_str(), to.c_str())
              : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r != 0 && errno == EINVAL && !(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
    // The file system cannot refuse replacement atomically; the target was checked above.
    r = rename(from.c_str(), to.c_str());
  }
  if (r != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // The source was found at the start, so a missing path here normally means that the target's
    // directory does not exist.
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return FailErrno(errno);
  }
  // A file renamed to a ".exe" name can be started, as one created under it can.
  if (S_ISREG(source.st_mode) && EndsWithExe(to)) {
    mode_t mode = source.st_mode & 07777;
    // Each read bit is copied to the matching execute bit two places lower: 0644 gives 0755, and
    // 0640 gives 0750. chmod is skipped when nothing would change.
    if ((mode | ((mode & 0444) >> 2)) != mode) chmod(to.c_str(), mode | ((mode & 0444) >> 2));
  }
  return TRUE;
}

namespace {

// Which of descriptors 0 to 2 the process was started without. Each is then taken by
// /dev/null before anything else runs, so that no file the program opens later gets that
// number and receives what is printed to the stream; GetStdHandle still reports it missing.
bool startedWithout[3];

// Priority 101 is the earliest open to programs, as lower numbers are reserved, so this runs ahead
// of ordinary static constructors. Going upward from 0 matters, since open returns the lowest free
// number.
__attribute__((constructor(101))) void TakeMissingStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    startedWithout[fd] = true;
    int null = open("/dev/null", O_RDWR);  // the lowest free number: this one
    // The numbers differ if an earlier open failed: with 0 still free, the open meant for 1 can
    // return 0, which is then copied to 1 and closed.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

HANDLE GetStdHandle(DWORD nStdHandle) {
  if (nStdHandle != STD_INPUT_HANDLE && nStdHandle != STD_OUTPUT_HANDLE &&
      nStdHandle != STD_ERROR_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  // The three constants are consecutive and descend from input through output to error, so the
  // subtraction yields the descriptor number.
  const int fd = static_cast<int>(STD_INPUT_HANDLE - nStdHandle);  // 0, 1 or 2
  static std::mutex mutex;
  static HANDLE handles[3] = {};
  std::lock_guard<std::mutex> lock(mutex);
  // Tested on each call, ahead of the cached handle, so a stream closed later is also reported as
  // missing. The startedWithout test is needed because /dev/null makes such a descriptor look
  // open.
  if (startedWithout[fd] || fcntl(fd, F_GETFD) == -1) return nullptr;
  if (handles[fd] == nullptr) {
    // A descriptor of its own, so that the handle never closes the stream's.
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return nullptr;
    // The handle is made once and then reused, so repeated calls return the same value. Access is
    // one-way: ReadFile accepts input, and WriteFile accepts output and error.
    handles[fd] = RegisterHandle(std::make_shared<FileObject>(
        own, fd == 0 ? GENERIC_READ : GENERIC_WRITE, std::string(), false));
  }
  return handles[fd];
}

BOOL CreateHardLinkA(LPCSTR lpFileName, LPCSTR lpExistingFileName, LPSECURITY_ATTRIBUTES) {
  // The existing file is the second argument and the new name the first, the reverse of the order
  // link takes.
  std::string from = HostPath(lpExistingFileName);
  std::string to = HostPath(lpFileName);
  if (from.empty() || to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat source;
  if (!Lstat(from, &source)) return FALSE;
  if (!S_ISREG(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // link itself refuses an existing name, so no separate check that could go out of date is made
  // first.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return FailErrno(errno);
  }
  return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  std::string host = HostPath(lpPathName);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(host.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return FailErrno(errno);
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  std::string host = HostPath(lpPathName);
  struct stat st;
  if (!Lstat(host, &st)) return FALSE;
  if (S_ISLNK(st.st_mode)) {
    // A directory link goes as an entry; its target is not touched.
    struct stat target;
    // A link to a file, or one whose target is gone, is not a directory link and is refused.
    if (stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return Fail(ERROR_DIRECTORY);
    if (unlink(host.c_str()) != 0) return FailErrno(errno);
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsReadOnly(host, st)) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(host.c_str()) != 0) {
    // POSIX lets rmdir report a directory that still has entries with either of these codes.
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return FailErrno(errno);
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  return AttributesOf(HostPath(lpFileName));
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  std::string host = HostPath(lpFileName);
  struct stat st;
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // Follows links, unlike GetFileAttributesA, so the attributes set on a link go to its target.
  if (stat(host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? MissingError(host) : ErrorFromErrno(errno));
  }
  DWORD bits =
      dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  if (S_ISDIR(st.st_mode)) {
    StoreAttributeBits(host, bits | (dwFileAttributes & FILE_ATTRIBUTE_READONLY));
    return TRUE;
  }
  StoreAttributeBits(host, bits);
  mode_t mode = st.st_mode & 07777;
  // Files keep read-only in the mode bits, not with the stored ones. Setting it removes write
  // permission for everyone, 0644 to 0444; clearing it restores write for the owner alone, 0444 to
  // 0644.
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~0222;
  } else {
    mode |= S_IWUSR;
  }
  if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return FailErrno(errno);
  return TRUE;
}

// Find.
namespace {

// Taking an unsigned char keeps bytes above 127 positive, so in the listing order they sort after
// ASCII instead of before it.
int Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// "*" and "?" wildcards, without regard to case (ASCII).
bool Matches(const char* pattern, const char* name) {
  // The last "*" seen and the place in the name where the text after it was last tried.
  // Remembering just the last star is enough, so no recursion is needed.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Upper(*pattern) == Upper(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the last star takes one more character and matching restarts behind it. For
      // "*.txt" against "a.b.txt", the first dot fits but "b" does not, so the star grows until it
      // covers "a.b".
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool FillFindData(const std::string& host, const std::string& name, WIN32_FIND_DATAA* data) {
  struct stat st;
  // On failure errno is left as lstat set it, and FindFirstFileA builds its error from that.
  if (lstat(host.c_str(), &st) != 0) return false;
  std::memset(data, 0, sizeof *data);
  bool isLink = S_ISLNK(st.st_mode);
  data->dwFileAttributes = AttributesFromStat(host, st, isLink);
  data->ftCreationTime = BirthTime(host, st, false);
  data->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
  data->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  if (S_ISREG(st.st_mode)) {
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
  // Copies at most MAX_PATH - 1 bytes; the zeroed structure supplies the terminator when a longer
  // name is cut.
  std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
  return true;
}

// Both paths are resolved first, so links and ".." cannot hide a root. A drive root is the prefix
// plus exactly one character: a sysroot of /srv/w makes /srv/w/drive_c a root, but not
// /srv/w/drive_c/x.
bool IsRootDirectory(const std::string& host) {
  char* real = realpath(host.c_str(), nullptr);
  if (!real) return false;
  std::string resolved(real);
  std::free(real);
  if (resolved == "/") return true;
  // Drive roots have no "." and "..".
  std::string sysroot = SysrootDirectory();
  if (char* rs = realpath(sysroot.c_str(), nullptr)) {
    sysroot = rs;
    std::free(rs);
  }
  std::string prefix = sysroot + "/drive_";
  return resolved.size() == prefix.size() + 1 && resolved.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

namespace {

// Fills the next entry that still exists; false when none is left.
bool NextEntry(FindObject& find, WIN32_FIND_DATAA* data) {
  while (find.next < find.entries.size()) {
    const FindObject::Entry& entry = find.entries[find.next++];
    if (FillFindData(entry.host, entry.name, data)) return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string pattern(lpFileName);
  size_t cut = pattern.find_last_of("\\/");
  std::string directory, name;
  if (cut == std::string::npos) {
    // A pattern without a separator may still name a drive: "C:*.txt" searches "C:" for "*.txt",
    // while "*.txt" searches the current directory.
    bool drive = pattern.size() >= 2 && pattern[1] == ':';
    directory = drive ? pattern.substr(0, 2) : std::string(".");
    name = drive ? pattern.substr(2) : pattern;
  } else {
    // The separator stays with the directory, because "C:\" and "C:" are different places.
    directory = pattern.substr(0, cut + 1);
    name = pattern.substr(cut + 1);
  }
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::string hostDirectory = HostPath(directory.c_str());
  if (hostDirectory.empty()) hostDirectory = "/";
  if (name.find_first_of("*?") == std::string::npos) {
    // A plain name finds that one entry, under the name it has.
    std::string host = HostPath(lpFileName);
    name = host.substr(host.find_last_of('/') + 1);
    if (!FillFindData(host, name, lpFindFileData)) {
      SetLastError(errno == ENOENT ? MissingError(host) : ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    // The search object holds no entries, so the first FindNextFileA on it reports
    // ERROR_NO_MORE_FILES.
    return RegisterHandle(find);
  }
  DIR* dir = opendir(hostDirectory.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT    ? ERROR_PATH_NOT_FOUND
                 : errno == ENOTDIR ? ERROR_INVALID_NAME
                                    : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // Listed in the order NTFS keeps, by upper-cased name.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Upper(x) < Upper(y); });
  });
  // Added after sorting, so that they lead the list even when a name begins with a character that
  // sorts before the dot, such as "!".
  if (!IsRootDirectory(hostDirectory)) names.insert(names.begin(), {".", ".."});
  // "*.*" means every name on Windows, including those without a dot, which Matches would reject.
  std::string match = name == "*.*" ? "*" : name;
  for (const std::string& entryName : names) {
    if (!Matches(match.c_str(), entryName.c_str())) continue;
    std::string host = entryName == "."    ? hostDirectory
                       : entryName == ".." ? hostDirectory + "/.."
                                           : hostDirectory + "/" + entryName;
    find->entries.push_back({entryName, host});
  }
  // Fails both when nothing matched and when every match disappeared after the directory was read.
  if (!NextEntry(*find, lpFindFileData)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(find);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = HandleAs<FindObject>(hFindFile);
  if (!find) return FALSE;
  if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER);
  if (!NextEntry(*find, lpFindFileData)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The handle must prove to be a search before it is unregistered, so this call does not end a
  // file handle.
  if (!HandleAs<FindObject>(hFindFile)) return FALSE;
  return UnregisterHandle(hFindFile) ? TRUE : FALSE;
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = WindowsPath(tmp && *tmp ? tmp : "/tmp");
  if (path.empty() || path.back() != '\\') path += '\\';
  // The two results differ by the terminator. For a path of 7 characters, a buffer of 7 is too
  // small and the call returns 8, the size needed; a buffer of 8 is filled and the call returns 7.
  if (!lpBuffer || nBufferLength <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

// shlwapi path strings.
BOOL PathFileExistsA(LPCSTR pszPath) {
  return pszPath && GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES;
}

BOOL PathIsRootA(LPCSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  if (pszPath[0] == '\\' && pszPath[1] == '\0') return TRUE;
  if (pszPath[1] == ':' && pszPath[2] == '\\' && pszPath[3] == '\0') return TRUE;
  if (pszPath[0] == '\\' && pszPath[1] == '\\') {
    // "\\server" and "\\server\share" (with or without a final backslash) are roots.
    int separators = 0;
    const char* p = pszPath + 2;
    for (; *p; ++p) {
      if (*p == '\\') ++separators;
    }
    bool trailing = p[-1] == '\\';
    // Separators are counted after the leading pair. "\\server\share" has one and
    // "\\server\share\" has two with the last at the end, so both are roots; "\\server\share\x"
    // also has two but does not end in one.
    return separators == 0 || separators == 1 || (separators == 2 && trailing);
  }
  return FALSE;
}

LPSTR PathRemoveBackslashA(LPSTR pszPath) {
  if (!pszPath) return nullptr;
  size_t length = std::strlen(pszPath);
  if (length == 0) return pszPath;
  char* last = pszPath + length - 1;
  // A root keeps its backslash, since "C:" would mean something else than "C:\". The returned
  // pointer is the last character's place, which holds the terminator if a backslash was removed.
  if (*last == '\\' && !PathIsRootA(pszPath)) *last = '\0';
  return last;
}

BOOL PathRemoveFileSpecA(LPSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  char* start = pszPath;
  if (start[0] && start[1] == ':') start += 2;  // drive part stays
  char* lastSlash = std::strrchr(start, '\\');
  if (!lastSlash) {
    // Nothing follows the drive, so there is nothing to remove. "C:file" goes on and becomes "C:".
    if (*start == '\0') return FALSE;
    *start = '\0';
    return TRUE;
  }
  char* root =
      (start[0] == '\\' && start[1] == '\\') ? nullptr : (start[0] == '\\' ? start : nullptr);
  if (lastSlash == root) {
    // Keep the root backslash.
    if (lastSlash[1] == '\0') return FALSE;
    // Cuts behind the backslash instead of at it: "C:\file" becomes "C:\", whereas "C:\dir\file"
    // takes the path below and becomes "C:\dir".
    lastSlash[1] = '\0';
    return TRUE;
  }
  *lastSlash = '\0';
  return TRUE;
}
