// Prints the MD5 digest of each file named, as verification computes it.
#include <cstdio>
#include <string>

#include "updater/util/md5.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: md5file FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string digest = FileMd5(argv[i]);
    if (digest.empty()) {
      std::fprintf(stderr, "md5file: cannot read %s\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%s  %s\n", digest.c_str(), argv[i]);
  }
  return status;
}
