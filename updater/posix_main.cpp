// The entry on POSIX systems: the arguments become the stand-in's command line, from which
// WinMain takes the manifest as it does on Windows.
#include <cstdlib>

#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

int main(int argc, char** argv) {
  // The program's window is a real one: without an X display it cannot be opened, and the
  // updater ends with -1 as it does on Windows without a display. The stand-in's headless
  // display, which would otherwise stand in, is for tests, which ask for it by name.
  const char* display = std::getenv("UPDATER_DISPLAY");
  if (display == nullptr || display[0] == '\0') setenv("UPDATER_DISPLAY", "x11", 1);
  StandinSetCommandLine(argc, argv);
  return WinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
}
