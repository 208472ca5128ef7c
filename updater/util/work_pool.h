// The worker threads of the parallel installation steps. Items are taken in list order and
// handed back in list order on the calling thread, so that a step that merges its results, its
// output and its first error there is observably the sequential step.
#pragma once

#include <cstddef>
#include <functional>

constexpr unsigned kMaxWorkers = 16;

// The processors this process may run on, at least 1 and at most kMaxWorkers.
unsigned AvailableWorkers();

class WorkPool {
 public:
  // Runs work(item, worker) for items 0 .. count - 1 on up to `workers` threads (1 to
  // kMaxWorkers), worker being the thread's number from 0, so that a worker can keep its own
  // resources. finished(item) is called on the calling thread for each item in list order, once
  // it and every item before it are done; when it returns false, no further item is started and
  // Run returns when the started ones have ended. An exception thrown by work ends the run the
  // same way after the items before it have been finished, and is rethrown. With one worker
  // everything runs on the calling thread, item by item.
  using Work = std::function<void(size_t item, unsigned worker)>;
  using Finished = std::function<bool(size_t item)>;

  explicit WorkPool(unsigned workers = AvailableWorkers());
  unsigned Workers() const { return workers_; }
  void Run(size_t count, const Work& work, const Finished& finished) const;

 private:
  unsigned workers_;
};
