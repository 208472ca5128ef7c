/* A full disk for one program, preloaded (LD_PRELOAD) into it by the fault campaign.
 *
 * Files below the roots in FAULT_DISK_ROOTS (colon-separated) share FAULT_DISK_BUDGET bytes.
 * A write that crosses the budget is cut short, and from then on no write to those files
 * succeeds (ENOSPC), whatever is deleted meanwhile: another program may take freed space at once.
 * Writes through the descriptor calls and through stdio streams are both caught: glibc's streams
 * write through an internal call that a preload cannot see, so they are counted where the
 * program hands its bytes to the stream. Once the disk is full, flushing, syncing and closing a
 * file written below the roots fail too.
 *
 * FAULT_FLUSH_REFUSED names one file whose flushes (fsync, fdatasync) the disk refuses with EIO,
 * as a failing disk refuses to write back data it took into memory; its writes go through.
 *
 * Without a budget nothing fails and the bytes are only counted. FAULT_DISK_REPORT names a file
 * that gets, at exit, "used N", "full 0|1", "refused PATH" for the first write refused, and one
 * "file START END PATH" line for every file written (the bytes written on the disk before its
 * first and after its last write), so the campaign can tell where a budget falls. The variables are
 * cleared from the environment, so programs started by this one run on a disk of their own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "preload.h"

// Optimised builds define fwrite_unlocked as a macro over the stream's buffer; the shim needs the
// function itself.
#undef fwrite_unlocked

#define MAX_ROOTS 8
#define MAX_SEEN 4096

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char roots_text[4096];
static const char* roots[MAX_ROOTS];
static int root_count;
static long long budget = -1;
static long long used;
static int full;
static char report[4096];
static struct {
  long long start, end;
  char* path;
} seen[MAX_SEEN];
static char refused[4096];
static int seen_count;
static char flush_refused[4096];

static int (*REAL(close))(int);
static size_t (*REAL(fwrite))(const void*, size_t, size_t, FILE*);
static size_t (*REAL(fwrite_unlocked))(const void*, size_t, size_t, FILE*);
static int (*REAL(fflush))(FILE*);
static int (*REAL(fclose))(FILE*);

__attribute__((constructor)) static void Setup(void) {
  const char* r = getenv("FAULT_DISK_ROOTS");
  const char* b = getenv("FAULT_DISK_BUDGET");
  const char* p = getenv("FAULT_DISK_REPORT");
  if (r) {
    strncpy(roots_text, r, sizeof roots_text - 1);
    for (char *save = NULL, *t = strtok_r(roots_text, ":", &save); t && root_count < MAX_ROOTS;
         t = strtok_r(NULL, ":", &save))
      roots[root_count++] = t;
  }
  if (b && *b) budget = atoll(b);
  if (p) strncpy(report, p, sizeof report - 1);
  const char* f = getenv("FAULT_FLUSH_REFUSED");
  if (f) strncpy(flush_refused, f, sizeof flush_refused - 1);
  unsetenv("FAULT_FLUSH_REFUSED");
  unsetenv("FAULT_DISK_ROOTS");
  unsetenv("FAULT_DISK_BUDGET");
  unsetenv("FAULT_DISK_REPORT");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void Report(void) {
  if (!report[0]) return;
  int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[4200];
  int n = snprintf(line, sizeof line, "used %lld\nfull %d\n", used, full);
  BIND(write);
  REAL(write)(fd, line, (size_t)n);
  if (refused[0]) {
    n = snprintf(line, sizeof line, "refused %s\n", refused);
    if (n > 0 && n < (int)sizeof line) REAL(write)(fd, line, (size_t)n);
  }
  for (int i = 0; i < seen_count; ++i) {
    n = snprintf(line, sizeof line, "file %lld %lld %s\n", seen[i].start, seen[i].end,
                 seen[i].path);
    if (n > 0 && n < (int)sizeof line) REAL(write)(fd, line, (size_t)n);
  }
  BIND(close);
  REAL(close)(fd);
}

/* The path of the file behind a descriptor, as the system names it; 0 when it has none. */
static int PathOf(int fd, char* path, size_t size) {
  if (fd < 0) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return 1;
}

/* The file behind a descriptor when it is a regular file below a root, else 0. */
static int OnDisk(int fd, char* path, size_t size) {
  if (root_count == 0 || fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (!PathOf(fd, path, size)) return 0;
  for (int i = 0; i < root_count; ++i) {
    size_t len = strlen(roots[i]);
    if (strncmp(path, roots[i], len) == 0 && (path[len] == '/' || path[len] == '\0')) return 1;
  }
  return 0;
}

static int Writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

/* How many of n bytes for fd fit on the disk; n for files elsewhere. */
static size_t Admit(int fd, size_t n) {
  char path[4096];
  if (n == 0 || !OnDisk(fd, path, sizeof path)) return n;
  pthread_mutex_lock(&lock);
  int known = -1;
  for (int i = 0; i < seen_count && known < 0; ++i)
    if (strcmp(seen[i].path, path) == 0) known = i;
  if (known < 0 && seen_count < MAX_SEEN) {
    known = seen_count++;
    seen[known].start = used;
    seen[known].path = strdup(path);
  }
  size_t admitted = n;
  if (full) {
    admitted = 0;
  } else if (budget >= 0 && used + (long long)n > budget) {
    admitted = (size_t)(budget - used);
    full = 1;
  }
  if (admitted < n && !refused[0]) memcpy(refused, path, strnlen(path, sizeof refused - 1));
  used += (long long)admitted;
  if (known >= 0) seen[known].end = used;
  pthread_mutex_unlock(&lock);
  return admitted;
}

static int FullFor(int fd) {
  char path[4096];
  int f;
  pthread_mutex_lock(&lock);
  f = full;
  pthread_mutex_unlock(&lock);
  return f && Writable(fd) && OnDisk(fd, path, sizeof path);
}

static ssize_t Refused(void) {
  errno = ENOSPC;
  return -1;
}

ssize_t write(int fd, const void* data, size_t n) {
  BIND(write);
  size_t admitted = Admit(fd, n);
  if (admitted == 0 && n > 0) return Refused();
  return REAL(write)(fd, data, admitted);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  BIND(pwrite);
  size_t admitted = Admit(fd, n);
  if (admitted == 0 && n > 0) return Refused();
  return REAL(pwrite)(fd, data, admitted, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
  BIND(pwrite64);
  size_t admitted = Admit(fd, n);
  if (admitted == 0 && n > 0) return Refused();
  return REAL(pwrite64)(fd, data, admitted, offset);
}

static size_t Total(const struct iovec* v, int count) {
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += v[i].iov_len;
  return n;
}

/* A vector write that does not fit entirely is written as far as it fits, from its start. */
static ssize_t VectorWrite(int fd, const struct iovec* v, int count, off_t offset, int positioned) {
  size_t n = Total(v, count);
  size_t admitted = Admit(fd, n);
  if (admitted == 0 && n > 0) return Refused();
  BIND(writev);
  BIND(pwritev);
  if (admitted == n)
    return positioned ? REAL(pwritev)(fd, v, count, offset) : REAL(writev)(fd, v, count);
  struct iovec cut[64];
  int m = 0;
  for (size_t left = admitted; m < count && m < 64 && left > 0; ++m) {
    cut[m] = v[m];
    if (cut[m].iov_len > left) cut[m].iov_len = left;
    left -= cut[m].iov_len;
  }
  return positioned ? REAL(pwritev)(fd, cut, m, offset) : REAL(writev)(fd, cut, m);
}

ssize_t writev(int fd, const struct iovec* v, int count) {
  return VectorWrite(fd, v, count, 0, 0);
}

ssize_t pwritev(int fd, const struct iovec* v, int count, off_t offset) {
  return VectorWrite(fd, v, count, offset, 1);
}

/* Whether fd is the file whose flushes are refused. */
static int FlushRefusedFor(int fd) {
  char path[4096];
  return flush_refused[0] && PathOf(fd, path, sizeof path) && strcmp(path, flush_refused) == 0;
}

static int FlushRefused(void) {
  errno = EIO;
  return -1;
}

int fsync(int fd) {
  BIND(fsync);
  if (FlushRefusedFor(fd)) return FlushRefused();
  if (FullFor(fd)) return (int)Refused();
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  BIND(fdatasync);
  if (FlushRefusedFor(fd)) return FlushRefused();
  if (FullFor(fd)) return (int)Refused();
  return REAL(fdatasync)(fd);
}

int close(int fd) {
  BIND(close);
  int refused = FullFor(fd);
  int r = REAL(close)(fd);
  if (r == 0 && refused) return (int)Refused();
  return r;
}

/* Streams: the bytes are counted when the program hands them over, and what does not fit is
 * never handed on, so the stream's own later writes stay within the budget. */
static size_t StreamWrite(size_t (*real)(const void*, size_t, size_t, FILE*), const void* data,
                          size_t size, size_t count, FILE* stream) {
  if (size == 0 || count == 0) return real(data, size, count, stream);
  size_t n = size * count;
  size_t admitted = Admit(fileno(stream), n);
  if (admitted == n) return real(data, size, count, stream);
  size_t items = admitted / size;
  size_t put = items ? real(data, size, items, stream) : 0;
  errno = ENOSPC;
  return put;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  BIND(fwrite);
  return StreamWrite(REAL(fwrite), data, size, count, stream);
}

size_t fwrite_unlocked(const void* data, size_t size, size_t count, FILE* stream) {
  BIND(fwrite_unlocked);
  return StreamWrite(REAL(fwrite_unlocked), data, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
  size_t n = strlen(text);
  return fwrite(text, 1, n, stream) == n ? 1 : EOF;
}

int fputs_unlocked(const char* text, FILE* stream) {
  return fputs(text, stream);
}

int fputc(int c, FILE* stream) {
  unsigned char byte = (unsigned char)c;
  return fwrite(&byte, 1, 1, stream) == 1 ? byte : EOF;
}

int putc(int c, FILE* stream) {
  return fputc(c, stream);
}

int _IO_putc(int c, FILE* stream) {
  return fputc(c, stream);
}

int fputc_unlocked(int c, FILE* stream) {
  return fputc(c, stream);
}

int putc_unlocked(int c, FILE* stream) {
  return fputc(c, stream);
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return n;
  char* text = small;
  if ((size_t)n >= sizeof small) {
    text = malloc((size_t)n + 1);
    if (!text) return -1;
    vsnprintf(text, (size_t)n + 1, format, args);
  }
  size_t put = fwrite(text, 1, (size_t)n, stream);
  if (text != small) free(text);
  return put == (size_t)n ? n : -1;
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(stream, format, args);
  va_end(args);
  return n;
}

int fflush(FILE* stream) {
  BIND(fflush);
  int r = REAL(fflush)(stream);
  if (stream && r == 0 && FullFor(fileno(stream))) {
    errno = ENOSPC;
    return EOF;
  }
  return r;
}

int fclose(FILE* stream) {
  BIND(fclose);
  int refused = FullFor(fileno(stream));
  int r = REAL(fclose)(stream);
  if (r == 0 && refused) {
    errno = ENOSPC;
    return EOF;
  }
  return r;
}
