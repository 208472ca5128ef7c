// The entry on POSIX systems: the arguments become the stand-in's command line, from which
// WinMain takes the manifest as it does on Windows.
#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

int main(int argc, char** argv) {
  StandinSetCommandLine(argc, argv);
  return WinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
}
