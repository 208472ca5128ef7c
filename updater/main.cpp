// The process entry: the manifest is the whole command line after the program name.
#include <string>

#include "platform/win32.h"
#include "updater/command_line.h"
#include "updater/process_exit.h"
#include "updater/start_up.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int /*nCmdShow*/) {
  // Taken from the process's own command line rather than lpCmdLine: the C runtime cuts that
  // by rules of its own, which go wrong for a quoted program name followed directly by the
  // JSON text and for program paths in a double-byte code page.
  const std::string manifest = ManifestText(GetCommandLineA());
  // Through EndProcess, so that a worker still running is held still during the static clean-up.
  EndProcess(RunUpdater(hInstance, manifest.c_str()));
}
