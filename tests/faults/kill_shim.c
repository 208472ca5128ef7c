/* A kill (or a freeze) at one precise call of a program, preloaded (LD_PRELOAD) into it by the
 * fault campaign.
 *
 * The calls that change files are counted: write, pwrite, writev, pwritev, ftruncate,
 * fsync, fdatasync, rename, renameat, renameat2, unlink, unlinkat, mkdir and rmdir, and for
 * streams fwrite, fflush and fclose (glibc's streams write through an internal call that a
 * preload cannot see, so their bytes count where the program hands them over), each only when
 * the file it works on lies below one of FAULT_KILL_ROOTS (colon-separated). Counting starts with
 * the first such call on a path below FAULT_KILL_TRIGGER (that call is number 1), so a count
 * names the same call in every run of the same update, however long the download took. When the
 * count reaches FAULT_KILL_AT, before that call is made:
 *
 *   FAULT_KILL_ACTION=kill (default)  the process sends itself SIGKILL: a kill that lands between
 *                                     any two of its file calls;
 *   FAULT_KILL_ACTION=stop            it writes "stopped" into FAULT_KILL_NOTIFY (a FIFO) and
 *                                     stops itself with SIGSTOP, every thread at once, for the
 *                                     campaign to take the disk's image as a power cut leaves
 *                                     it; after SIGCONT the call goes on.
 *
 * FAULT_KILL_LOG names a file that gets one line per counted call, "N OP PATH", written as the
 * call is made, so a measuring run lists the calls a sweep can land on. The campaign's debugger
 * calls fault_kill_mark(state) at each state's entry in a measuring run, which logs "state S":
 * the log then tells which state each call belongs to.
 *
 * With FAULT_KILL_EXE set, only a program of that file name takes the variables (a shell or a
 * debugger that starts it passes them on untouched); they are then cleared from its environment,
 * so programs started by this one are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "preload.h"

#define MAX_ROOTS 8

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char roots_text[4096];
static const char* roots[MAX_ROOTS];
static int root_count;
static char trigger[4096];
static long long kill_at = -1;
static int stop_instead;
static char notify[4096];
static int log_fd = -1;
static long long counted;  // calls counted so far; 0 until the trigger
static int active;         // the variables were given

static int (*REAL(ftruncate))(int, off_t);
static int (*REAL(ftruncate64))(int, off_t);
static int (*REAL(rename))(const char*, const char*);
static int (*REAL(renameat))(int, const char*, int, const char*);
static int (*REAL(renameat2))(int, const char*, int, const char*, unsigned);
static int (*REAL(unlink))(const char*);
static int (*REAL(unlinkat))(int, const char*, int);
static int (*REAL(mkdir))(const char*, mode_t);
static int (*REAL(rmdir))(const char*);
static size_t (*REAL(fwrite))(const void*, size_t, size_t, FILE*);
static size_t (*REAL(fwrite_unlocked))(const void*, size_t, size_t, FILE*);
static int (*REAL(fflush))(FILE*);
static int (*REAL(fclose))(FILE*);

/* Whether this process runs the program FAULT_KILL_EXE names (by the file name of its
 * executable): the shells, wrappers and debuggers that start it pass the variables on. */
static int Chosen(void) {
  const char* want = getenv("FAULT_KILL_EXE");
  if (!want) return 1;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = '\0';
  const char* base = strrchr(exe, '/');
  return strcmp(base ? base + 1 : exe, want) == 0;
}

__attribute__((constructor)) static void Setup(void) {
  if (!Chosen()) return;
  const char* r = getenv("FAULT_KILL_ROOTS");
  const char* t = getenv("FAULT_KILL_TRIGGER");
  const char* k = getenv("FAULT_KILL_AT");
  const char* a = getenv("FAULT_KILL_ACTION");
  const char* n = getenv("FAULT_KILL_NOTIFY");
  const char* l = getenv("FAULT_KILL_LOG");
  if (r && t) {
    active = 1;
    strncpy(roots_text, r, sizeof roots_text - 1);
    for (char *save = NULL, *p = strtok_r(roots_text, ":", &save); p && root_count < MAX_ROOTS;
         p = strtok_r(NULL, ":", &save))
      roots[root_count++] = p;
    strncpy(trigger, t, sizeof trigger - 1);
  }
  if (k && *k) kill_at = atoll(k);
  stop_instead = a && strcmp(a, "stop") == 0;
  if (n) strncpy(notify, n, sizeof notify - 1);
  if (l && *l) log_fd = open(l, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  static const char* const names[] = {"FAULT_KILL_ROOTS",  "FAULT_KILL_TRIGGER", "FAULT_KILL_AT",
                                      "FAULT_KILL_ACTION", "FAULT_KILL_NOTIFY",  "FAULT_KILL_LOG",
                                      "FAULT_KILL_EXE",    "LD_PRELOAD"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) unsetenv(names[i]);
}

static int Below(const char* path, const char* root) {
  size_t len = strlen(root);
  return strncmp(path, root, len) == 0 && (path[len] == '/' || path[len] == '\0');
}

static int UnderRoots(const char* path) {
  for (int i = 0; i < root_count; ++i)
    if (Below(path, roots[i])) return 1;
  return 0;
}

/* The absolute path of a name relative to a directory descriptor (or the working directory). */
static int Absolute(int dirfd, const char* name, char* out, size_t size) {
  if (!name) return 0;
  if (name[0] == '/') {
    snprintf(out, size, "%s", name);
    return 1;
  }
  char dir[4096];
  if (dirfd == AT_FDCWD) {
    if (!getcwd(dir, sizeof dir)) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, dir, sizeof dir - 1);
    if (n <= 0) return 0;
    dir[n] = '\0';
  }
  int n = snprintf(out, size, "%s/%s", dir, name);
  return n > 0 && (size_t)n < size;  // a path cut short names another file
}

static int OfDescriptor(int fd, char* out, size_t size) {
  if (fd < 0) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n <= 0) return 0;
  out[n] = '\0';
  return 1;
}

static void Log(const char* text) {
  if (log_fd < 0) return;
  BIND(write);
  REAL(write)(log_fd, text, strlen(text));
}

/* Counts one call on path; at the chosen count it kills or stops the process. */
static void Count(const char* op, const char* path) {
  if (!active || !UnderRoots(path)) return;
  pthread_mutex_lock(&lock);
  if (counted == 0 && !Below(path, trigger)) {
    pthread_mutex_unlock(&lock);
    return;
  }
  long long number = ++counted;
  char line[4200];
  snprintf(line, sizeof line, "%lld %s %s\n", number, op, path);
  Log(line);
  if (number == kill_at) {
    if (!stop_instead) raise(SIGKILL);
    if (notify[0]) {
      int fd = open(notify, O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        BIND(write);
        REAL(write)(fd, "stopped\n", 8);
        close(fd);
      }
    }
    raise(SIGSTOP);
  }
  pthread_mutex_unlock(&lock);
}

static void CountFd(const char* op, int fd) {
  char path[4096];
  if (active && fd != log_fd && OfDescriptor(fd, path, sizeof path)) Count(op, path);
}

static void CountAt(const char* op, int dirfd, const char* name) {
  char path[4096];
  if (active && Absolute(dirfd, name, path, sizeof path)) Count(op, path);
}

/* A stream's calls count on its file when it is open for writing. */
static void CountStream(const char* op, FILE* stream) {
  if (!active || !stream) return;
  int fd = fileno(stream);
  int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) CountFd(op, fd);
}

/* Called by the campaign's debugger at a state's entry, in a measuring run. */
void fault_kill_mark(int state) {
  char line[64];
  snprintf(line, sizeof line, "state %d\n", state);
  pthread_mutex_lock(&lock);
  Log(line);
  pthread_mutex_unlock(&lock);
}

ssize_t write(int fd, const void* data, size_t n) {
  BIND(write);
  CountFd("write", fd);
  return REAL(write)(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  BIND(pwrite);
  CountFd("write", fd);
  return REAL(pwrite)(fd, data, n, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
  BIND(pwrite64);
  CountFd("write", fd);
  return REAL(pwrite64)(fd, data, n, offset);
}

ssize_t writev(int fd, const struct iovec* v, int count) {
  BIND(writev);
  CountFd("write", fd);
  return REAL(writev)(fd, v, count);
}

ssize_t pwritev(int fd, const struct iovec* v, int count, off_t offset) {
  BIND(pwritev);
  CountFd("write", fd);
  return REAL(pwritev)(fd, v, count, offset);
}

int ftruncate(int fd, off_t size) {
  BIND(ftruncate);
  CountFd("ftruncate", fd);
  return REAL(ftruncate)(fd, size);
}

int ftruncate64(int fd, off_t size) {
  BIND(ftruncate64);
  CountFd("ftruncate", fd);
  return REAL(ftruncate64)(fd, size);
}

int fsync(int fd) {
  BIND(fsync);
  CountFd("fsync", fd);
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  BIND(fdatasync);
  CountFd("fsync", fd);
  return REAL(fdatasync)(fd);
}

int rename(const char* from, const char* to) {
  BIND(rename);
  CountAt("rename", AT_FDCWD, to);
  return REAL(rename)(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
  BIND(renameat);
  CountAt("rename", todir, to);
  return REAL(renameat)(fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
  BIND(renameat2);
  CountAt("rename", todir, to);
  return REAL(renameat2)(fromdir, from, todir, to, flags);
}

int unlink(const char* path) {
  BIND(unlink);
  CountAt("unlink", AT_FDCWD, path);
  return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  BIND(unlinkat);
  CountAt("unlink", dirfd, path);
  return REAL(unlinkat)(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode) {
  BIND(mkdir);
  CountAt("mkdir", AT_FDCWD, path);
  return REAL(mkdir)(path, mode);
}

int rmdir(const char* path) {
  BIND(rmdir);
  CountAt("rmdir", AT_FDCWD, path);
  return REAL(rmdir)(path);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  BIND(fwrite);
  CountStream("write", stream);
  return REAL(fwrite)(data, size, count, stream);
}

// Optimised builds define fwrite_unlocked as a macro over the stream's buffer; the shim needs the
// function itself.
#undef fwrite_unlocked
size_t fwrite_unlocked(const void* data, size_t size, size_t count, FILE* stream) {
  BIND(fwrite_unlocked);
  CountStream("write", stream);
  return REAL(fwrite_unlocked)(data, size, count, stream);
}

int fflush(FILE* stream) {
  BIND(fflush);
  CountStream("flush", stream);
  return REAL(fflush)(stream);
}

int fclose(FILE* stream) {
  BIND(fclose);
  CountStream("close", stream);
  return REAL(fclose)(stream);
}
