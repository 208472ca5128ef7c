#include "updater/util/ordered_output.h"

OrderedOutput::OrderedOutput(FILE* stream, size_t count)
    : stream_(stream), kept_(count), finished_(count, 0), turn_(count, nullptr) {
  InitializeCriticalSection(&lock_);
}

OrderedOutput::~OrderedOutput() {
  for (HANDLE event : turn_) {
    if (event != nullptr) CloseHandle(event);
  }
  DeleteCriticalSection(&lock_);
}

void OrderedOutput::WriteOut(size_t item) {
  std::string& text = kept_[item];
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream_);
  keptTotal_ -= text.size();
  std::string().swap(text);
}

HANDLE OrderedOutput::TurnEvent(size_t item) {
  if (turn_[item] == nullptr) turn_[item] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return turn_[item];
}

void OrderedOutput::Write(size_t item, const char* data, size_t size) {
  EnterCriticalSection(&lock_);
  if (item == head_) {
    std::fwrite(data, 1, size, stream_);
    LeaveCriticalSection(&lock_);
    return;
  }
  kept_[item].append(data, size);
  keptTotal_ += size;
  HANDLE wait = nullptr;
  if (keptTotal_ > kKeptLimit) wait = TurnEvent(item);
  LeaveCriticalSection(&lock_);
  // The item before this one is always running or done, so the turn comes.
  if (wait != nullptr) WaitForSingleObject(wait, INFINITE);
}

void OrderedOutput::Finish(size_t item) {
  EnterCriticalSection(&lock_);
  finished_[item] = 1;
  while (head_ < finished_.size() && finished_[head_]) {
    WriteOut(head_);
    ++head_;
  }
  if (head_ < finished_.size()) {
    // The new head writes straight through from now on, after what it kept.
    WriteOut(head_);
    if (turn_[head_] != nullptr) SetEvent(turn_[head_]);
  }
  LeaveCriticalSection(&lock_);
}

void RunWithOrderedOutput(const WorkPool& pool, size_t count, FILE* stream,
                          const std::function<void(size_t item, const ItemOutput& output)>& work) {
  if (stream == nullptr) {
    pool.Run(
        count, [&](size_t item, unsigned) { work(item, ItemOutput()); },
        [](size_t) { return true; });
    return;
  }
  OrderedOutput output(stream, count);
  pool.Run(
      count,
      [&](size_t item, unsigned) {
        // Finished even when the work throws: later items may be waiting for their turn.
        struct Finisher {
          OrderedOutput& output;
          size_t item;
          ~Finisher() { output.Finish(item); }
        } finisher{output, item};
        work(item, [&](const char* text, size_t size) { output.Write(item, text, size); });
      },
      [](size_t) { return true; });
}
