// The entry on POSIX systems: the arguments become the stand-in's command line, and the text
// after the program name goes to the same WinMain as on Windows.
#include <string>

#include "platform/win32.h"
#include "updater/command_line.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

int main(int argc, char** argv) {
  StandinSetCommandLine(argc, argv);
  std::string manifest = ManifestText(GetCommandLineA());
  return WinMain(nullptr, nullptr, manifest.data(), SW_SHOWDEFAULT);
}
