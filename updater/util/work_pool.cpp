#include "updater/util/work_pool.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "platform/win32.h"
#include "updater/util/scoped_handle.h"

unsigned AvailableWorkers() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return std::clamp(count, 1u, kMaxWorkers);
}

namespace {

// What the workers and the calling thread share during one run.
struct RunState {
  RunState(size_t count, const WorkPool::Work& work) : count(count), work(work), done(count, 0) {
    InitializeCriticalSection(&lock);
  }
  ~RunState() { DeleteCriticalSection(&lock); }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  const size_t count;
  const WorkPool::Work& work;
  CRITICAL_SECTION lock;
  ScopedHandle progress{CreateEventA(nullptr, FALSE, FALSE, nullptr)};  // an item is done
  size_t next = 0;                                                      // the next item to start
  bool stop = false;                                                    // start nothing more
  std::vector<char> done;
  std::vector<std::exception_ptr> errors;  // by item, only once one was thrown

  // The next item for a worker, or false when there is none to start.
  bool Take(size_t* item) {
    EnterCriticalSection(&lock);
    bool taken = !stop && next < count;
    if (taken) *item = next++;
    LeaveCriticalSection(&lock);
    return taken;
  }

  void Done(size_t item, std::exception_ptr error) {
    EnterCriticalSection(&lock);
    if (error) {
      if (errors.empty()) errors.resize(count);
      errors[item] = error;
      stop = true;
    }
    done[item] = 1;
    LeaveCriticalSection(&lock);
    SetEvent(progress.Get());
  }

  // Waits until the item is done (true, with what it threw), or will never start (false).
  bool WaitFor(size_t item, std::exception_ptr* error) {
    for (;;) {
      EnterCriticalSection(&lock);
      bool finished = done[item] != 0;
      bool never = !finished && stop && item >= next;
      if (finished && !errors.empty()) *error = errors[item];
      LeaveCriticalSection(&lock);
      if (finished) return true;
      if (never) return false;
      WaitForSingleObject(progress.Get(), INFINITE);
    }
  }

  void Stop() {
    EnterCriticalSection(&lock);
    stop = true;
    LeaveCriticalSection(&lock);
  }
};

struct WorkerStart {
  RunState* run;
  unsigned worker;
};

DWORD WINAPI WorkerMain(LPVOID parameter) {
  const WorkerStart start = *static_cast<WorkerStart*>(parameter);
  size_t item = 0;
  while (start.run->Take(&item)) {
    std::exception_ptr error;
    try {
      start.run->work(item, start.worker);
    } catch (...) {
      error = std::current_exception();
    }
    start.run->Done(item, error);
  }
  return 0;
}

void RunHere(size_t count, const WorkPool::Work& work, const WorkPool::Finished& finished) {
  for (size_t item = 0; item < count; ++item) {
    work(item, 0);
    if (!finished(item)) return;
  }
}

}  // namespace

WorkPool::WorkPool(unsigned workers) : workers_(std::clamp(workers, 1u, kMaxWorkers)) {}

void WorkPool::Run(size_t count, const Work& work, const Finished& finished) const {
  if (workers_ == 1 || count <= 1) return RunHere(count, work, finished);
  RunState run(count, work);
  if (!run.progress.Valid()) return RunHere(count, work, finished);
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(workers_, count));
  std::vector<WorkerStart> starts(threads);
  std::vector<std::unique_ptr<ScopedHandle>> handles;
  for (unsigned w = 0; w < threads; ++w) {
    starts[w] = {&run, w};
    HANDLE thread = CreateThread(nullptr, 0, WorkerMain, &starts[w], 0, nullptr);
    if (thread == nullptr) break;  // fewer workers, the same items
    handles.push_back(std::make_unique<ScopedHandle>(thread));
  }
  if (handles.empty()) return RunHere(count, work, finished);

  std::exception_ptr error;
  for (size_t item = 0; item < count; ++item) {
    if (!run.WaitFor(item, &error) || error) break;
    bool goOn = true;
    try {
      goOn = finished(item);
    } catch (...) {
      error = std::current_exception();
      goOn = false;
    }
    if (!goOn) break;
  }
  run.Stop();
  for (auto& handle : handles) WaitForSingleObject(handle->Get(), INFINITE);
  if (error) std::rethrow_exception(error);
}
