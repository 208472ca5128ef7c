// The process entry: the manifest is the whole command line after the program name.
#include <string>

#include "platform/win32.h"
#include "updater/command_line.h"
#include "updater/process_exit.h"
#include "updater/start_up.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int /*nCmdShow*/) {
  // Before anything can load a DLL by name: only from the system directory, never from the
  // program's folder, where anyone who can write a file beside updater.exe could plant one.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Taken from the process's own command line rather than lpCmdLine: the C runtime cuts that
  // by rules of its own, which go wrong for a quoted program name followed directly by the
  // JSON text and for program paths in a double-byte code page.
  const std::string manifest = ManifestText(GetCommandLineA());
  // Through EndProcess, so that a worker still running is held still during the static clean-up.
  EndProcess(RunUpdater(hInstance, manifest.c_str()));
}
