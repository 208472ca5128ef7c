#include "updater/util/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/win32.h"
#include "updater/util/scoped_handle.h"

namespace {

class WorkPoolTest : public ::testing::TestWithParam<unsigned> {};

// Every item runs once, on a worker numbered below the pool's size that runs one item at a
// time, and is handed back once, in list order, after everything before it.
TEST_P(WorkPoolTest, RunsEveryItemOnceAndFinishesThemInListOrder) {
  const unsigned workers = GetParam();
  constexpr size_t kCount = 500;
  std::vector<std::atomic<int>> runs(kCount);
  std::vector<std::atomic<int>> busy(workers);
  std::vector<std::atomic<bool>> ended(kCount);
  std::atomic<bool> overlapped{false};
  std::vector<size_t> finished;
  bool outOfOrder = false;
  WorkPool(workers).Run(
      kCount,
      [&](size_t item, unsigned worker) {
        ASSERT_LT(worker, workers);
        if (busy[worker]++ != 0) overlapped = true;
        ++runs[item];
        busy[worker]--;
        ended[item] = true;
      },
      [&](size_t item) {
        for (size_t before = 0; before <= item; ++before) outOfOrder |= !ended[before];
        finished.push_back(item);
        return true;
      });
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(outOfOrder);
  ASSERT_EQ(finished.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(finished[i], i);
}

// Stopping at an item: nothing after it is finished, and items far beyond it never start.
TEST_P(WorkPoolTest, FinishedReturningFalseStartsNothingMore) {
  constexpr size_t kCount = 100000;
  std::atomic<size_t> started{0};
  std::vector<size_t> finished;
  WorkPool(GetParam())
      .Run(
          kCount, [&](size_t, unsigned) { ++started; },
          [&](size_t item) {
            finished.push_back(item);
            return item < 3;
          });
  EXPECT_EQ(finished, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_LT(started.load(), kCount);
  if (GetParam() == 1) {
    EXPECT_EQ(started.load(), 4u);
  }
}

// An exception is rethrown on the calling thread once the items before it are finished.
TEST_P(WorkPoolTest, AnExceptionEndsTheRunAfterTheItemsBeforeIt) {
  std::vector<size_t> finished;
  EXPECT_THROW(WorkPool(GetParam())
                   .Run(
                       1000,
                       [&](size_t item, unsigned) {
                         if (item == 7 || item == 9) throw std::runtime_error("item");
                       },
                       [&](size_t item) {
                         finished.push_back(item);
                         return true;
                       }),
               std::runtime_error);
  EXPECT_EQ(finished, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkPoolTest, ::testing::Values(1u, 2u, 16u));

// With two workers the first item can wait for the second: they run at the same time.
TEST(WorkPool, TwoWorkersRunTwoItemsAtOnce) {
  ScopedHandle secondStarted(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(secondStarted.Valid());
  DWORD waited = WAIT_FAILED;
  WorkPool(2).Run(
      2,
      [&](size_t item, unsigned) {
        if (item == 1) SetEvent(secondStarted.Get());
        if (item == 0) waited = WaitForSingleObject(secondStarted.Get(), 60000);
      },
      [](size_t) { return true; });
  EXPECT_EQ(waited, WAIT_OBJECT_0);
}

TEST(WorkPool, SizeIsBetweenOneAndTheLimit) {
  EXPECT_EQ(WorkPool(0).Workers(), 1u);
  EXPECT_EQ(WorkPool(99).Workers(), kMaxWorkers);
  EXPECT_GE(AvailableWorkers(), 1u);
  EXPECT_LE(AvailableWorkers(), kMaxWorkers);
}

}  // namespace
