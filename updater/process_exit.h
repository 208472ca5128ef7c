// Ending the process through the runtime's normal exit while another thread of the updater is
// still running. The other thread is first brought to a standstill at a safe point, so that the
// static clean-up of exit never runs under its feet.
#pragma once

#include "platform/win32.h"

// The message the window answers by parking the UI thread (see ParkUiThread).
constexpr UINT kParkUiThreadMessage = WM_APP + 0x50;

// Start-up names the UI thread's window once it exists.
void SetUiWindow(HWND window);

// Ends the process with `code` through exit(). From a thread other than the UI thread it first
// has the UI thread park (through the window's message queue); the worker parks at its next
// state change or progress report. A second caller parks at once.
[[noreturn]] void EndProcess(int code);

// The window side's answer to kParkUiThreadMessage: never returns.
[[noreturn]] void ParkUiThread();

// Called by the worker at its safe points: parks it when another thread is ending the process.
void ParkIfProcessEnding();
