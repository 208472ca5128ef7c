// C-runtime calls that take a path, under the names the Windows C runtime gives them, so that
// product code never hands a path to glibc itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// A stream with a share mode, as the Windows C runtime opens it: modes "r", "w", "a" with "+",
// "b" (binary) or "t" (text, the default). Text streams write "\r\n" for "\n" and read "\r\n"
// as "\n". Read-only files refuse writing even for root; share conflicts fail with EACCES.
FILE* _fsopen(const char* filename, const char* mode, int shflag);

typedef int64_t __time64_t;

// glibc defines st_atime and friends as macros naming st_atim.tv_sec; the members below keep
// that spelling working.
struct _stat64_time {
  __time64_t tv_sec;
};

struct _stat64 {
  uint32_t st_dev;
  uint16_t st_ino;
  uint16_t st_mode;
  int16_t st_nlink;
  int16_t st_uid;
  int16_t st_gid;
  uint32_t st_rdev;
  int64_t st_size;
#ifdef st_atime
  _stat64_time st_atim;
  _stat64_time st_mtim;
  _stat64_time st_ctim;
#else
  __time64_t st_atime;
  __time64_t st_mtime;
  __time64_t st_ctime;
#endif
};

// st_mode carries _S_IFREG or _S_IFDIR and _S_IREAD, _S_IWRITE (unless read-only), _S_IEXEC.
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

int _stat64(const char* path, struct _stat64* buffer);
int _unlink(const char* filename);
