/* A kill at an arbitrary moment of an installation step, preloaded (LD_PRELOAD) into the program.
 *
 * It counts the events that change the installation below KILL_SHIM_DIR (a host path) outside its
 * "bak": writes into a file there, and renames whose source or target lies there. At the
 * KILL_SHIM_AT-th event (counted from 1) the process is killed with SIGKILL just before the call,
 * as a kill from outside landing there would. KILL_SHIM_REPORT names a file that gets, at a normal
 * exit, "events N", so a sweep knows how many points a run has. KILL_SHIM_AFTER_UNLINK names a file
 * (its last component): the process is killed just after the first unlink below KILL_SHIM_DIR of a
 * file of that name has removed it, as a kill landing between a deletion and the next step would.
 * The variables are cleared from the environment, so programs started by this one run without the
 * shim's kill. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char dir[PATH_MAX];
static char bak[PATH_MAX + 8];
static char report[PATH_MAX];
static char afterUnlink[NAME_MAX + 1];
static long at = -1;
static long events;

#define BIND(name)                      \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

__attribute__((constructor)) static void Start(void) {
  const char* d = getenv("KILL_SHIM_DIR");
  if (d && realpath(d, dir)) snprintf(bak, sizeof bak, "%s/bak/", dir);
  const char* a = getenv("KILL_SHIM_AT");
  if (a) at = atol(a);
  const char* r = getenv("KILL_SHIM_REPORT");
  if (r) snprintf(report, sizeof report, "%s", r);
  const char* u = getenv("KILL_SHIM_AFTER_UNLINK");
  if (u) snprintf(afterUnlink, sizeof afterUnlink, "%s", u);
  unsetenv("KILL_SHIM_DIR");
  unsetenv("KILL_SHIM_AT");
  unsetenv("KILL_SHIM_REPORT");
  unsetenv("KILL_SHIM_AFTER_UNLINK");
}

__attribute__((destructor)) static void Stop(void) {
  if (!report[0]) return;
  FILE* f = fopen(report, "w");
  if (!f) return;
  fprintf(f, "events %ld\n", events);
  fclose(f);
}

static int Below(const char* path) {
  size_t n = strlen(dir);
  if (!dir[0] || strncmp(path, dir, n) != 0 || path[n] != '/') return 0;
  return strncmp(path, bak, strlen(bak)) != 0;
}

static int BelowAbsolute(const char* path) {
  char full[PATH_MAX];
  if (path[0] == '/') return Below(path);
  if (!getcwd(full, sizeof full)) return 0;
  size_t n = strlen(full);
  snprintf(full + n, sizeof full - n, "/%s", path);
  return Below(full);
}

static int FdBelow(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return Below(path);
}

static void Event(int counted) {
  if (!counted) return;
  pthread_mutex_lock(&lock);
  long now = ++events;
  pthread_mutex_unlock(&lock);
  if (now == at) kill(getpid(), SIGKILL);
}

ssize_t write(int fd, const void* data, size_t size) {
  BIND(write);
  if (size > 0) Event(FdBelow(fd));
  return real_write(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  BIND(pwrite);
  if (size > 0) Event(FdBelow(fd));
  return real_pwrite(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  BIND(pwrite64);
  if (size > 0) Event(FdBelow(fd));
  return real_pwrite64(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* v, int count) {
  BIND(writev);
  Event(FdBelow(fd));
  return real_writev(fd, v, count);
}

int rename(const char* from, const char* to) {
  BIND(rename);
  Event(BelowAbsolute(from) || BelowAbsolute(to));
  return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  BIND(renameat);
  Event(BelowAbsolute(from) || BelowAbsolute(to));
  return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  BIND(renameat2);
  Event(BelowAbsolute(from) || BelowAbsolute(to));
  return real_renameat2(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  BIND(unlink);
  int result = real_unlink(path);
  if (result == 0 && afterUnlink[0] && BelowAbsolute(path)) {
    const char* slash = strrchr(path, '/');
    if (strcmp(slash ? slash + 1 : path, afterUnlink) == 0) kill(getpid(), SIGKILL);
  }
  return result;
}
