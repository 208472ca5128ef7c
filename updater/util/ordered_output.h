// Output of items that run at once, written as if they had run one after the other: each item's
// text together, the items in list order. The first unfinished item writes straight through;
// the others keep their text until their turn, and wait for it once all that is kept passes a
// limit, so that what is kept stays small however far the others get ahead of the first.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/util/work_pool.h"

class OrderedOutput {
 public:
  OrderedOutput(FILE* stream, size_t count);
  ~OrderedOutput();
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // Adds text to the item's output.
  void Write(size_t item, const char* data, size_t size);
  // The item's output is complete; it and the finished items after it go out in turn.
  void Finish(size_t item);

  static constexpr size_t kKeptLimit = 2 << 20;

 private:
  // Writes out what the item kept, and lets it go.
  void WriteOut(size_t item);
  HANDLE TurnEvent(size_t item);

  FILE* stream_;
  CRITICAL_SECTION lock_;
  size_t head_ = 0;  // the first unfinished item, the one that writes straight through
  std::vector<std::string> kept_;
  size_t keptTotal_ = 0;
  std::vector<char> finished_;
  std::vector<HANDLE> turn_;  // made for an item only when it has to wait for its turn
};

// Runs work(item, output) for items 0 .. count - 1 on the pool, what each item hands to its
// output going to `stream` as OrderedOutput writes it. Without a stream the output is empty.
using ItemOutput = std::function<void(const char* text, size_t size)>;
void RunWithOrderedOutput(const WorkPool& pool, size_t count, FILE* stream,
                          const std::function<void(size_t item, const ItemOutput& output)>& work);
