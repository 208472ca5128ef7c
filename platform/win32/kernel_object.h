// Kernel objects of the stand-in: every HANDLE that CloseHandle accepts (files, threads,
// processes, snapshots, ...) points to an object deriving from KernelObject. Handles are kept in
// one table so that a stale or foreign handle is refused (ERROR_INVALID_HANDLE) instead of being
// dereferenced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/win32/base.h"
#include "platform/win32/types.h"

namespace win32_standin {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // WaitForSingleObject on this object: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with the
  // last error set). Objects that cannot be waited on keep the default, which fails.
  virtual DWORD Wait(DWORD milliseconds);

  // False for objects that only their own close call releases (find handles use FindClose).
  virtual bool ClosedByCloseHandle() const { return true; }
};

// Waits on `cv` until `ready` holds, for at most `milliseconds` (INFINITE: no limit):
// WAIT_OBJECT_0 or WAIT_TIMEOUT, as the objects' Wait reports.
template <typename Ready>
DWORD WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                Ready ready) {
  if (milliseconds == INFINITE) {
    cv.wait(lock, ready);
  } else if (!cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  return WAIT_OBJECT_0;
}

// Puts the object into the handle table and returns its handle (never null, never
// INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object behind a live handle, or null when the handle is not in the table.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// Sets the last error to ERROR_INVALID_HANDLE.
void SetInvalidHandleError();

// The object behind a live handle when it is of type T; null otherwise (the last error is then
// ERROR_INVALID_HANDLE).
template <typename T>
std::shared_ptr<T> HandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!object) SetInvalidHandleError();
  return object;
}

// Takes the handle out of the table; the object is destroyed when its last user lets go.
// Returns false (ERROR_INVALID_HANDLE) for a handle that is not live.
bool UnregisterHandle(HANDLE handle);

}  // namespace win32_standin
