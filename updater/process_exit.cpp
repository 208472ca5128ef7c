#include "updater/process_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<HWND> uiWindow{nullptr};
std::atomic<DWORD> uiThread{0};
std::atomic<bool> ending{false};
std::atomic<DWORD> endingThread{0};
std::atomic<bool> uiParked{false};
std::atomic<int> workersRunning{0};
thread_local bool isWorker = false;

[[noreturn]] void ParkForever() {
  for (;;) Sleep(1000);
}

}  // namespace

void SetUiWindow(HWND window) {
  uiThread = GetCurrentThreadId();
  uiWindow = window;
}

void EndProcess(int code) {
  if (ending.exchange(true)) ParkForever();
  endingThread = GetCurrentThreadId();
  if (workersRunning.load() > (isWorker ? 1 : 0)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  HWND window = uiWindow.load();
  if (window != nullptr && GetCurrentThreadId() != uiThread.load() &&
      PostMessageA(window, kParkUiThreadMessage, 0, 0)) {
    // The UI thread parks between two messages; one that is stuck elsewhere must not keep the
    // process alive, so the wait is bounded.
    for (int waited = 0; !uiParked.load() && waited < 5000; ++waited) Sleep(1);
    if (!uiParked.load()) {
      // The UI thread still runs: the static clean-up must not run under its feet either.
      std::fflush(nullptr);
      std::_Exit(code);
    }
  }
  std::exit(code);
}

void ParkUiThread() {
  uiParked = true;
  ParkForever();
}

void ParkIfProcessEnding() {
  if (!ending.load() || endingThread.load() == GetCurrentThreadId()) return;
  if (GetCurrentThreadId() == uiThread.load()) uiParked = true;
  ParkForever();
}

bool WorkerRunning() {
  return workersRunning.load() > 0;
}

WorkerScope::WorkerScope() {
  isWorker = true;
  ++workersRunning;
}

WorkerScope::~WorkerScope() {
  --workersRunning;
  isWorker = false;
}
