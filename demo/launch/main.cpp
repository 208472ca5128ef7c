// Starts a program with a command line taken byte for byte from a file, as the client starts the
// updater: the manifest follows the program's name unquoted, in the ANSI code page. A shell (or
// Wine's own argument quoting) would quote and escape it. Waits for the program, prints
// "exit code N" (N as a signed number) and ends with that code; 255 when it could not be started.
//
//   demo_launch.exe COMMAND_LINE_FILE
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_launch COMMAND_LINE_FILE\n");
    return 255;
  }
  std::string text;
  if (FILE* f = std::fopen(argv[1], "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  } else {
    std::fprintf(stderr, "demo_launch: cannot read %s\n", argv[1]);
    return 255;
  }
  std::vector<char> commandLine(text.begin(), text.end());
  commandLine.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    std::fprintf(stderr, "demo_launch: CreateProcess failed (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 255;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  std::printf("exit code %d\n", static_cast<int>(code));
  return static_cast<int>(code);
}
