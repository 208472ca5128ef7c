/* What the preloaded shims share: each wraps a function of the C library and calls the library's
 * own, found behind the shim (RTLD_NEXT) at its first use. */
#ifndef TESTS_FAULTS_PRELOAD_H_
#define TESTS_FAULTS_PRELOAD_H_

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/uio.h>

#define REAL(name) real_##name
#define BIND(name) \
  if (!REAL(name)) REAL(name) = dlsym(RTLD_NEXT, #name)

static ssize_t (*REAL(write))(int, const void*, size_t);
static ssize_t (*REAL(pwrite))(int, const void*, size_t, off_t);
static ssize_t (*REAL(pwrite64))(int, const void*, size_t, off_t);
static ssize_t (*REAL(writev))(int, const struct iovec*, int);
static ssize_t (*REAL(pwritev))(int, const struct iovec*, int, off_t);
static int (*REAL(fsync))(int);
static int (*REAL(fdatasync))(int);

#endif  // TESTS_FAULTS_PRELOAD_H_
