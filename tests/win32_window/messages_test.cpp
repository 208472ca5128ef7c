// Window life and message queues: creation and destruction messages, window data, the quit
// message, posting and sending across threads, painting and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/win32_window/probe_window.h"

namespace {

// Checks the messages a window gets from creation to destruction, and how queues, painting, timers
// and sends behave within and across threads. A probe logs what its window receives, and a hook
// can answer a message itself by setting its handled flag. A window belongs to the thread that
// created it: that thread pumps its messages and destroys it, while others reach it only by
// sending, posting or invalidating. Tests with a worker use atomics to fix the order of steps and
// read plain results after the join.
constexpr RECT kRect{10, 20, 560, 320};

// Keeps the order and the repeats of the first list; the order of the wanted ones does not matter.
// From {A, B, A, C}, wanting {C, A} gives {A, A, C}.
std::vector<UINT> Only(const std::vector<UINT>& all, std::initializer_list<UINT> wanted) {
  std::vector<UINT> out;
  for (UINT m : all) {
    for (UINT w : wanted) {
      if (m == w) out.push_back(m);
    }
  }
  return out;
}

TEST(MessagesTest, CreationSendsNcCreateCalcSizeCreateSizeMoveInOrder) {
  Probe probe;
  HWND h = CreateProbe(&probe, kRect, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(h);
  // Compared as a whole list, so a message that is missing, out of order or sent twice fails the
  // test.
  std::vector<UINT> want{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW};
  EXPECT_EQ(Only(probe.Messages(),
                 {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
            want);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &kRect));
  char text[32];
  // The length without the closing null.
  EXPECT_EQ(GetWindowTextA(h, text, sizeof text), 5);
  EXPECT_STREQ(text, "probe");
  DestroyWindow(h);
}

TEST(MessagesTest, CreateAnsweringMinusOneFailsAndTheWindowIsDestroyed) {
  Probe probe;
  probe.hook = [](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
    *handled = m == WM_CREATE;
    return -1;
  };
  EXPECT_EQ(CreateProbe(&probe, kRect), nullptr);
  // Creation got past WM_NCCREATE before it was refused, so the half-made window still gets both
  // destruction messages.
  auto order = Only(probe.Messages(), {WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(order, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST(MessagesTest, ClassesAreRegisteredOnceAndNeeded) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "OnceOnly";
  EXPECT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  wc.lpszClassName = "ONCEONLY";  // class names ignore case
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // A registration lasts longer than the test, so it is removed to leave the name free for another
  // run in the same process.
  EXPECT_TRUE(UnregisterClassA("OnceOnly", nullptr));
}

TEST(MessagesTest, StylesAndWindowDataRoundTrip) {
  Probe probe;
  HWND h = CreateProbe(&probe, kRect, WS_OVERLAPPEDWINDOW);
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  EXPECT_EQ(style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  // What a skinned window does on creation: no system caption, clip siblings and children.
  SetWindowLongA(h, GWL_STYLE,
                 static_cast<LONG>((style & 0xFF3FFFFF) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  // The mask clears 0x00C00000, the two bits of WS_CAPTION. WS_THICKFRAME is 0x00040000 and stays.
  EXPECT_EQ(style & WS_CAPTION, 0u);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_CLIPCHILDREN);
  // SetWindowLongA returns the value it replaces, here no extended styles.
  EXPECT_EQ(SetWindowLongA(h, GWL_EXSTYLE, WS_EX_STATICEDGE | WS_EX_APPWINDOW), 0);
  EXPECT_EQ(GetWindowLongA(h, GWL_EXSTYLE), 0x00060000);
  // The user data is the probe, set in WM_NCCREATE; a pointer survives on 64-bit hosts.
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&probe));
  DestroyWindow(h);
  // The handle is no longer valid, and the call answers 0 for it.
  EXPECT_EQ(GetWindowLongA(h, GWL_STYLE), 0);
}

// The last message is WM_NCDESTROY, and a window object that frees itself there (as a kit's
// final-message handler does) is never touched again.
TEST(MessagesTest, NcDestroyIsTheLastMessageAndMayFreeTheOwner) {
  struct Owner {
    Probe probe;
    // Points to a list outside the owner, so the record can be read after the owner has been
    // deleted.
    std::vector<UINT>* after;
  };
  std::vector<UINT> seen;
  auto* owner = new Owner{{}, &seen};
  owner->probe.hook = [owner](HWND, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
    owner->after->push_back(m);
    // This destroys the hook that is running along with its captures, so the message is recorded
    // before it and nothing captured may be used after it.
    if (m == WM_NCDESTROY) delete owner;
    return 0;
  };
  HWND h = CreateProbe(&owner->probe, kRect, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PostMessageA(h, WM_USER + 1, 0, 0);  // still queued when the window goes
  SetTimer(h, 1, 10, nullptr);
  ASSERT_TRUE(DestroyWindow(h));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), static_cast<UINT>(WM_NCDESTROY));
  auto order = Only(seen, {WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(order, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // its messages left with it
}

TEST(MessagesTest, WmCloseDefaultDestroysAndPostQuitEndsTheLoop) {
  Probe probe;
  probe.hook = [](HWND, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
    if (m == WM_DESTROY) PostQuitMessage(3);
    return 0;
  };
  HWND h = CreateProbe(&probe, kRect, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PostMessageA(h, WM_USER + 5, 0, 0);
  PostMessageA(h, WM_CLOSE, 0, 0);
  MSG m;
  int loops = 0;
  // Posted messages are taken before the quit message, and the loop ends when GetMessageA returns
  // 0 for WM_QUIT.
  while (GetMessageA(&m, nullptr, 0, 0)) {
    DispatchMessageA(&m);
    ++loops;
  }
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_GT(loops, 0);
  EXPECT_EQ(probe.Count(WM_USER + 5), 1);  // posted before the close: delivered first
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // the quit is taken once
}

// A worker's post and a worker's repaint request each end the UI thread's wait; a worker's
// SendMessage runs on the UI thread and returns its result.
TEST(MessagesTest, AnotherThreadWakesTheWaitingThread) {
  Probe probe;
  std::atomic<DWORD> sentOn{0};
  probe.hook = [&](HWND, UINT m, WPARAM w, LPARAM, bool* handled) -> LRESULT {
    if (m == WM_USER + 2) {
      sentOn = GetCurrentThreadId();
      *handled = true;
      return static_cast<LRESULT>(w * 2);
    }
    return 0;
  };
  HWND h = CreateProbe(&probe, kRect, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Uses up the first repaint, so that the WM_PAINT awaited below can only come from the worker.
  PumpIdle();
  std::atomic<int> step{0};
  LRESULT sent = 0;
  std::thread worker([&] {
    while (step.load() < 1) std::this_thread::yield();
    InvalidateRect(h, nullptr, FALSE);
    while (step.load() < 2) std::this_thread::yield();
    sent = SendMessageA(h, WM_USER + 2, 21, 0);
    PostMessageA(h, WM_USER + 3, 0, 0);
  });
  MSG m;
  // The worker may invalidate before or after the wait begins; GetMessageA has to return in both
  // cases.
  step = 1;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));  // blocks until the worker's repaint request
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&m);
  step = 2;
  // A sent message is answered inside GetMessageA and never returned by it, so the loop waits for
  // the post that follows the send. By then the worker has its result, 21 * 2 = 42.
  do {
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    DispatchMessageA(&m);
  } while (m.message != WM_USER + 3);
  worker.join();
  EXPECT_EQ(sent, 42);
  EXPECT_EQ(sentOn.load(), GetCurrentThreadId());
  DestroyWindow(h);
}

// Two threads sending to each other's windows at once both get their answers.
TEST(MessagesTest, CrossSendsDoNotDeadlock) {
  Probe mine;
  HWND ui = CreateProbe(&mine, kRect);
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> done{false};
  LRESULT workerGot = -1;
  std::thread worker([&] {
    Probe probe;
    probe.hook = [](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
      *handled = m == WM_USER;
      return 11;
    };
    HWND h = CreateProbe(&probe, kRect);
    // Published before the worker's own send, so that the main thread can send in the other
    // direction at the same time. Each side then has to answer the other's message while it waits
    // for its own result.
    theirs = h;
    workerGot = SendMessageA(ui, WM_GETTEXTLENGTH, 0, 0);
    while (!done) {
      MSG m;
      if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      // Blocks until something new arrives, so a change of the flag alone would not wake this
      // thread.
      WaitMessage();
    }
    DestroyWindow(h);
  });
  while (!theirs) std::this_thread::yield();
  EXPECT_EQ(SendMessageA(theirs, WM_USER, 0, 0), 11);
  // Set before the wake-up post. The other way round, the worker could wake, still read false and
  // go back to waiting with nothing left to wake it.
  done = true;
  PostMessageA(theirs, WM_NULL, 0, 0);
  worker.join();
  EXPECT_EQ(workerGot, 5);  // "probe"
  DestroyWindow(ui);
}

// A window whose thread has ended answers nothing: a send to it returns at once.
TEST(MessagesTest, SendToTheWindowOfAnEndedThreadReturns) {
  HWND orphan = nullptr;
  std::thread t([&] {
    // Static because the window is not destroyed here and its user data still points to the probe
    // after the thread's stack is gone.
    static Probe probe;
    orphan = CreateProbe(&probe, kRect);
  });
  t.join();
  ASSERT_TRUE(orphan);
  EXPECT_EQ(SendMessageA(orphan, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST(MessagesTest, PostThreadMessageReachesTheThreadQueue) {
  std::atomic<DWORD> id{0};
  UINT got = 0;
  WPARAM param = 0;
  std::thread t([&] {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    // Published only once the queue exists, because posting to a thread without a queue fails.
    id = GetCurrentThreadId();
    GetMessageA(&m, nullptr, 0, 0);
    got = m.message;
    param = m.wParam;
  });
  while (!id) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessageA(id, WM_APP + 1, 99, 0));
  t.join();
  EXPECT_EQ(got, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(param, 99u);
}

TEST(MessagesTest, PaintComesOncePerInvalidationWithTheUnionOfTheAreas) {
  Probe probe;
  std::vector<RECT> painted;
  probe.hook = [&](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
    if (m != WM_PAINT) return 0;
    PAINTSTRUCT ps;
    // BeginPaint marks the area as valid. Without it WM_PAINT would be due again at once and the
    // pump would not come to rest.
    BeginPaint(h, &ps);
    painted.push_back(ps.rcPaint);
    EndPaint(h, &ps);
    *handled = true;
    return 0;
  };
  HWND h = CreateProbe(&probe, kRect, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PumpIdle();
  ASSERT_EQ(painted.size(), 1u);  // shown: the whole client area
  // The client area spans the window: 560 - 10 = 550.
  EXPECT_EQ(painted[0].right, 550);
  RECT a{10, 10, 20, 20}, b{100, 5, 120, 15};
  InvalidateRect(h, &a, FALSE);
  InvalidateRect(h, &b, FALSE);
  // Nothing is pumped between the two calls, so their areas merge into one paint: left min(10,
  // 100) = 10, top min(10, 5) = 5, right max(20, 120) = 120, bottom max(20, 15) = 20.
  PumpIdle();
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[1].left, 10);
  EXPECT_EQ(painted[1].top, 5);
  EXPECT_EQ(painted[1].right, 120);
  EXPECT_EQ(painted[1].bottom, 20);
  ShowWindow(h, SW_MINIMIZE);
  InvalidateRect(h, nullptr, FALSE);
  PumpIdle();
  EXPECT_EQ(painted.size(), 2u);  // a minimised window is not painted
  DestroyWindow(h);
}

TEST(MessagesTest, PresentedImageIsWhatTheWindowShows) {
  Probe probe;
  HWND h = CreateProbe(&probe, RECT{0, 0, 40, 30}, WS_POPUP | WS_VISIBLE);
  std::vector<uint32_t> pixels(40 * 30);
  for (int y = 0; y < 30; ++y) {
    // Each pixel holds its own position, x in the red byte and y in the green: (3, 2) is
    // 0xFF030200. Shifted rows, swapped axes or swapped channels therefore show in the comparison.
    for (int x = 0; x < 40; ++x) pixels[y * 40 + x] = 0xFF000000u | (x << 16) | (y << 8);
  }
  // The last argument is the length of a row in bytes, 4 for each pixel.
  ASSERT_TRUE(StandinPresentImage(h, pixels.data(), 40, 30, 40 * 4));
  StandinImage shot;
  ASSERT_TRUE(StandinCaptureWindow(h, &shot));
  ASSERT_EQ(shot.width, 40);
  ASSERT_EQ(shot.height, 30);
  EXPECT_EQ(shot.pixels, pixels);
  DestroyWindow(h);
}

TEST(MessagesTest, TimerMessagesArriveUntilKilled) {
  Probe probe;
  HWND h = CreateProbe(&probe, kRect);
  ASSERT_EQ(SetTimer(h, 7, 10, nullptr), 7u);
  MSG m;
  int ticks = 0;
  // The count is tested first, so no further wait begins after the third tick. Other messages may
  // come in between and are dispatched without being counted.
  while (ticks < 3 && GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == WM_TIMER && m.wParam == 7) ++ticks;
    DispatchMessageA(&m);
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(KillTimer(h, 7));
  // The timer is already gone, so a second kill finds nothing and fails.
  EXPECT_FALSE(KillTimer(h, 7));
  DestroyWindow(h);
}

}  // namespace
