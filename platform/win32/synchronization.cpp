// Critical sections on recursive POSIX mutexes; events as kernel objects that WaitForSingleObject
// waits on; the process's processors from its scheduler affinity.
#include "platform/win32/synchronization.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win32/base.h"
#include "platform/win32/kernel_object.h"

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lpCriticalSection->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_lock(&lpCriticalSection->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_unlock(&lpCriticalSection->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_destroy(&lpCriticalSection->mutex);
}

namespace win32_standin {
namespace {

class EventObject : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled)
      : manualReset_(manualReset), signalled_(signalled) {}

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    DWORD result = WaitUntil(cv_, lock, milliseconds, [this] { return signalled_; });
    if (result == WAIT_OBJECT_0 && !manualReset_) signalled_ = false;  // this waiter takes it
    return result;
  }

  void Set(bool signalled) {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = signalled;
    if (!signalled) return;
    if (manualReset_) {
      cv_.notify_all();
    } else {
      cv_.notify_one();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const bool manualReset_;
  bool signalled_;
};

}  // namespace
}  // namespace win32_standin

using win32_standin::EventObject;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return win32_standin::RegisterHandle(
      std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = win32_standin::HandleAs<EventObject>(hEvent);
  if (!event) return FALSE;
  event->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = win32_standin::HandleAs<EventObject>(hEvent);
  if (!event) return FALSE;
  event->Set(false);
  return TRUE;
}

HANDLE GetCurrentProcess() {
  return INVALID_HANDLE_VALUE;  // the pseudo handle (HANDLE)-1, as on Windows
}

BOOL GetProcessAffinityMask(HANDLE hProcess, PDWORD_PTR lpProcessAffinityMask,
                            PDWORD_PTR lpSystemAffinityMask) {
  if (hProcess != GetCurrentProcess() || !lpProcessAffinityMask || !lpSystemAffinityMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr int kBits = static_cast<int>(sizeof(DWORD_PTR) * 8);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    win32_standin::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  DWORD_PTR process = 0;
  for (int cpu = 0; cpu < kBits && cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) process |= DWORD_PTR{1} << cpu;
  }
  long online = sysconf(_SC_NPROCESSORS_CONF);
  DWORD_PTR system = 0;
  for (long cpu = 0; cpu < kBits && cpu < online; ++cpu) system |= DWORD_PTR{1} << cpu;
  *lpProcessAffinityMask = process;
  *lpSystemAffinityMask = system | process;
  return TRUE;
}
