// Which display serves, when no X server answers. Each case runs as its own process with its
// own environment (see CMakeLists.txt).
#include <gtest/gtest.h>

#include "tests/win32_window/probe_window.h"

namespace {

TEST(DisplayChoice, WithoutAServerTheHeadlessDisplayServes) {
  EXPECT_EQ(StandinGetDisplayKind(), StandinDisplayKind::kHeadless);
  Probe probe;
  HWND h = CreateProbe(&probe, RECT{0, 0, 100, 100});
  EXPECT_TRUE(h);
  DestroyWindow(h);
}

TEST(DisplayChoice, InsistingOnX11WithoutAServerCreatesNoWindow) {
  Probe probe;
  EXPECT_EQ(CreateProbe(&probe, RECT{0, 0, 100, 100}), nullptr);
}

}  // namespace
