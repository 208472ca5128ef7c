// Events and critical sections, as the work pool of the installation steps uses them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32.h"

namespace {

// Checks that a critical section excludes other threads but not its owner, that events reset as
// their kind demands, and that the affinity masks agree. Threads get their shared object through
// the LPVOID parameter, and the creating test waits for them before it releases that object. The
// counter is a plain long guarded only by its lock, so a lost update shows as a total that is too
// small. Most event checks wait with a timeout of 0, which reads the state without blocking.
struct Counter {
  CRITICAL_SECTION lock;
  long value = 0;
};

// Each entry needs its own leave: the section becomes free only at the second one. Dropping one
// leave would keep the other threads waiting for good.
DWORD WINAPI AddMany(LPVOID parameter) {
  auto* counter = static_cast<Counter*>(parameter);
  for (int i = 0; i < 100000; ++i) {
    EnterCriticalSection(&counter->lock);
    EnterCriticalSection(&counter->lock);  // the owner may enter again
    ++counter->value;
    LeaveCriticalSection(&counter->lock);
    LeaveCriticalSection(&counter->lock);
  }
  return 0;
}

TEST(CriticalSection, KeepsOtherThreadsOutAndLetsItsOwnerEnterAgain) {
  Counter counter;
  InitializeCriticalSection(&counter.lock);
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) {
    HANDLE t = CreateThread(nullptr, 0, AddMany, &counter, 0, nullptr);
    ASSERT_NE(t, nullptr);
    threads.push_back(t);
  }
  for (HANDLE t : threads) {
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    CloseHandle(t);
  }
  // 4 threads * 100000 rounds. Reading without the lock is fine here because every thread has
  // ended, which also has to be so before the section is deleted.
  EXPECT_EQ(counter.value, 400000);
  DeleteCriticalSection(&counter.lock);
}

TEST(Event, AutoResetReleasesOneWaitAndResetsItself) {
  // Automatic reset and initially signalled, so the first wait succeeds without a SetEvent and
  // uses up the signal.
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(SetEvent(event));  // a second signal does not count twice
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  // Manual reset and initially unsignalled: a successful wait leaves the event set, and only
  // ResetEvent clears it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

DWORD WINAPI SignalFromAnotherThread(LPVOID parameter) {
  SetEvent(static_cast<HANDLE>(parameter));
  return 0;
}

TEST(Event, AWaitEndsWhenAnotherThreadSignals) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, SignalFromAnotherThread, event, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // The wait above can end while the thread is still inside SetEvent, so the thread must finish
  // before the event handle is closed.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(event);
}

TEST(GetProcessAffinityMask, NamesSomeOfTheSystemsProcessors) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_NE(process, 0u);
  // No processor may be in the process mask alone: with a system mask of 0xF, 0x3 passes and 0x10
  // fails.
  EXPECT_EQ(process & ~system, 0u);
}

}  // namespace
