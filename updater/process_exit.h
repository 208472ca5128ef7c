// Ending the process while another thread of the updater may still be running.
//
// The worker's own successful end first parks the UI thread between two messages, so that the
// runtime's exit and its static clean-up never run under its feet. A command on the UI thread
// cannot hold the worker still where it is (inside a transfer, say), and the libraries' exit
// handlers would free what it is using; there the process flushes the runtime's streams and ends
// at once, as ending a process ends its other threads before the libraries clean up.
#pragma once

#include "platform/win32.h"

// The message the window answers by parking the UI thread (see ParkUiThread).
constexpr UINT kParkUiThreadMessage = WM_APP + 0x50;

// Start-up names the UI thread's window once it exists.
void SetUiWindow(HWND window);

// Ends the process with `code`. A second caller parks at once.
[[noreturn]] void EndProcess(int code);

// The window side's answer to kParkUiThreadMessage: never returns.
[[noreturn]] void ParkUiThread();

// Called by the worker at its safe points: parks it when another thread is ending the process.
void ParkIfProcessEnding();

// True while a worker thread runs (it uses the record).
bool WorkerRunning();

// Marks the worker thread's lifetime, for EndProcess.
class WorkerScope {
 public:
  WorkerScope();
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};
