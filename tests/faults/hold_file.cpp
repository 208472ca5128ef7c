// Another program holding a file open, as a user's program would: read access, sharing only
// reading, so that the file can be neither written nor replaced nor deleted while it is held.
//
//   hold_file PATH             holds at once, writes "held" on standard output
//   hold_file PATH ARM READY   waits until the FIFO ARM is written and closed, then holds and
//                              writes "held" into the FIFO READY
//
// It lets go when its standard input ends.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/win32.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: hold_file PATH [ARM READY]\n");
    return 2;
  }
  if (argc == 4) {
    std::ifstream arm(argv[2]);
    std::string ignored;
    while (std::getline(arm, ignored)) {
    }
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const char* said = file == INVALID_HANDLE_VALUE ? "failed\n" : "held\n";
  if (argc == 4) {
    std::ofstream(argv[3]) << said;
  } else {
    std::fputs(said, stdout);
    std::fflush(stdout);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return file == INVALID_HANDLE_VALUE ? 1 : 0;
}
