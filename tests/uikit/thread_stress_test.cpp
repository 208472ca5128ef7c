// A worker changes texts, visibility and progress while the window's thread paints, as the
// program's download and installation steps do. Run under the sanitizers, this is where a
// missing lock shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdio>
#include <thread>

#include "tests/uikit/skin_window.h"

namespace {

using uikit_test::Pump;

TEST(ThreadStress, WorkerChangesControlsWhileTheWindowPaints) {
  uikit_test::SkinWindow w;
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& pm = w.pm;
  auto* progress = static_cast<CProgressUI*>(pm.FindControl("download_progress"));
  CControlUI* percent = pm.FindControl("download_percent");
  CControlUI* speed = pm.FindControl("download_speed");
  CControlUI* info = pm.FindControl("download_info");
  CControlUI* desc = pm.FindControl("install_desc");
  const char* panels[] = {"component_init", "component_download", "component_install",
                          "component_failed"};

  constexpr int kRounds = 10000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    char text[64];
    for (int i = 0; i < kRounds; ++i) {
      progress->SetValue(i % 101);
      std::snprintf(text, sizeof text, "%d %s", i % 101, "%");
      percent->SetText(text);
      std::snprintf(text, sizeof text, "下载速度 %.2fkB", i / 7.0);
      speed->SetText(text);
      std::snprintf(text, sizeof text, "升级包大小%dM/143.05M", i % 144);
      info->SetText(text);
      for (int p = 0; p < 4; ++p) pm.FindControl(panels[p])->SetVisible(p == i % 4);
      desc->SetText(i % 2 ? "正在安装中..." : "文件校应中...");
    }
    // The state the window must end in.
    progress->SetValue(100);
    percent->SetText("100 %");
    uikit_test::ShowPanel(pm, "component_download");
    done = true;
  });
  int paints = 0;
  while (!done) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      paints += msg.message == WM_PAINT;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      std::this_thread::yield();
    }
  }
  worker.join();
  Pump();
  EXPECT_GT(paints, 0);
  EXPECT_EQ(progress->GetValue(), 100);
  EXPECT_EQ(percent->GetText(), "100 %");
  EXPECT_TRUE(pm.FindControl("component_download")->IsShown());
  EXPECT_FALSE(pm.FindControl("component_init")->IsShown());

  // What is shown now is the final state: the bar is full to its right end.
  StandinImage image;
  ASSERT_TRUE(StandinCaptureWindow(w.GetHWND(), &image));
  RECT bar = progress->GetPos();
  EXPECT_EQ(image.At(bar.right - 5, (bar.top + bar.bottom) / 2), 0xFF2F6FDEu);
  DestroyWindow(w.GetHWND());
  Pump();
}

// The window's thread sleeps in the message loop; a change from another thread alone must wake
// it to paint. The trace shows what was painted.
TEST(ThreadWakeUp, ChangeFromAnotherThreadIsPaintedByABlockedLoop) {
  char path[] = "/tmp/uikit-wake-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("UIKIT_TRACE", path, 1);
  uikit_test::SkinWindow w;
  ASSERT_TRUE(w.Open());
  unsetenv("UIKIT_TRACE");
  bool painted = false;
  std::thread worker([&] {
    w.pm.FindControl("updateLabel")->SetText("请升级至最新版本!");
    for (int i = 0; i < 12000 && !painted; ++i) {  // a minute at most
      std::ifstream in(path);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      painted = all.find("请升级至最新版本!") != std::string::npos;
      if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    PostMessageA(w.GetHWND(), uikit_test::SkinWindow::kQuitRequest, 0, 0);
  });
  CPaintManagerUI::MessageLoop();
  worker.join();
  EXPECT_TRUE(painted);
  DestroyWindow(w.GetHWND());
  Pump();
  unlink(path);
}

}  // namespace
