// The process entry: the manifest is the whole command line after the program name.
#include "platform/win32.h"
#include "updater/process_exit.h"
#include "updater/start_up.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine,
                   int /*nCmdShow*/) {
  // Through EndProcess, so that a worker still running is held still during the static clean-up.
  EndProcess(RunUpdater(hInstance, lpCmdLine));
}
