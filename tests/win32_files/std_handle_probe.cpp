// Started by the stand-in tests without descriptor 1:
//   std_handle_probe FILE
// creates FILE and prints a line to standard output, which must reach no file. Exits 0 when
// GetStdHandle reports no standard output and a standard error, 1 otherwise, 2 on a wrong
// command line, 3 when FILE cannot be created.
#include <cstdio>

#include "platform/win32.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  std::printf("printed to standard output\n");
  std::fflush(stdout);
  CloseHandle(file);
  return out == nullptr && err != nullptr && err != INVALID_HANDLE_VALUE ? 0 : 1;
}
