// The progress arithmetic and the display texts, without a transfer or a window.
#include "updater/net/download_progress.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "updater/net/http_client.h"

namespace {

struct SpeedCase {
  double speed;
  const char* text;
};

// A unit is used only when the speed is greater than it, not equal. So 1048576 is still 1024.00kB,
// while one byte more becomes 1.00M; 1610612736 is 1.5 times 2^30 and gives 1.50G.
TEST(DownloadProgressTexts, SpeedTextScalesByStrictlyGreaterUnits) {
  const SpeedCase cases[] = {
      {0.0, "下载速度 0.00B"},          {1024.0, "下载速度 1024.00B"},  // 1024 stays bytes
      {1025.0, "下载速度 1.00kB"},      {1048576.0, "下载速度 1024.00kB"},
      {1048577.0, "下载速度 1.00M"},    {1073741824.0, "下载速度 1024.00M"},
      {1610612736.0, "下载速度 1.50G"}, {742.0 * 1048576.0, "下载速度 742.00M"},
  };
  for (const SpeedCase& c : cases) EXPECT_EQ(FormatSpeedText(c.speed), c.text) << c.speed;
}

// The largest double has about 300 digits even when counted in G. The text stops at 127 bytes,
// which with a terminator fill 128, and the label in front survives the cut.
TEST(DownloadProgressTexts, HugeSpeedIsCutAtTheBuffer) {
  std::string text = FormatSpeedText(std::numeric_limits<double>::max());
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text.rfind("下载速度 ", 0), 0u);
}

struct SizeCase {
  double percent;
  float packageSize;
  const char* text;
};

// The arrived part is worked out from the percentage, not from counted bytes, and each side picks
// its own unit. Half of 150000000 is 75000000, or 71.53M, beside 143.05M for the whole; 250
// percent of 1000 is 2500, or 2.44kB, beside 1000.00B.
TEST(DownloadProgressTexts, SizeTextShowsArrivedOverPackage) {
  const SizeCase cases[] = {
      {50.0, 150000000.0f, "升级包大小71.53M/143.05M"},
      {0.0, 150000000.0f, "升级包大小0.00B/143.05M"},
      {100.0, 150000000.0f, "升级包大小143.05M/143.05M"},
      {0.0, 0.0f, "升级包大小0.00B/0.00B"},
      {75.0, 0.0f, "升级包大小0.00B/0.00B"},  // no size in the manifest
      {50.0, 2048.0f, "升级包大小1024.00B/2.00kB"},
      {250.0, 1000.0f, "升级包大小2.44kB/1000.00B"},  // not clamped
  };
  for (const SizeCase& c : cases)
    EXPECT_EQ(FormatSizeText(c.percent, c.packageSize), c.text)
        << c.percent << " " << c.packageSize;
}

// What is lost is the end of each number, its decimals and its unit; the two sides are cut
// separately, so the slash between them stays.
TEST(DownloadProgressTexts, SizeTextsLongerThanFifteenCharactersAreCut) {
  // 3e38 bytes is about 2.79e29 G: 33 characters, of which the 16-byte buffers hold 15.
  std::string text = FormatSizeText(100.0, 3e38f);
  EXPECT_EQ(text, "升级包大小279396772896661/279396772896661");
}

// The size text's float input goes with the single version: 75000000 / 1048576 is about 71.525574.
// Both versions keep 1024 or less in bytes.
TEST(DownloadProgressTexts, SingleAndDoublePrecisionScaling) {
  ScaledBytesSingle single = ScaleBytesSingle(150000000.0f * 0.5f);
  EXPECT_STREQ(single.unit, "M");
  EXPECT_FLOAT_EQ(single.value, 71.525574f);
  ScaledBytes scaled = ScaleBytes(1024.0);
  EXPECT_STREQ(scaled.unit, "B");
  EXPECT_EQ(scaled.value, 1024.0);
}

TEST(DownloadProgressTexts, PercentValueAndText) {
  struct Case {
    double percent;
    int value;
    const char* text;
  };
  // The fraction is dropped, not rounded. Values outside int's range stop at its limits and NaN
  // becomes 0; this has to be settled before the conversion, because casting such a double to int
  // is undefined.
  const Case cases[] = {
      {42.9, 42, "42 %"},
      {0.0, 0, "0 %"},
      {-0.5, 0, "0 %"},  // toward zero
      {100.0, 100, "100 %"},
      {130.7, 130, "130 %"},
      {1e12, INT_MAX, "2147483647 %"},
      {-1e12, INT_MIN, "-2147483648 %"},
      {std::nan(""), 0, "0 %"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressPercentValue(c.percent), c.value) << c.percent;
    EXPECT_EQ(FormatPercentText(ProgressPercentValue(c.percent)), c.text) << c.percent;
  }
}

// When resuming, dltotal and dlnow count only this transfer's bytes, while remoteLength is the
// whole file and resumeOffset the part already on disk.
struct FiguresCase {
  const char* name;
  double speed;
  curl_off_t dltotal;
  curl_off_t dlnow;
  double remoteLength;
  std::int64_t resumeOffset;
  double percent;
  double remaining;
};

TEST(TransferFigures, Table) {
  // The percentage is (resumeOffset + dlnow) / remoteLength, and the time left is the missing
  // bytes over the speed. For "resumed, later" that is 700 of 1000, or 70 percent, and 300 / 100 =
  // 3 seconds. With dltotal or the speed at 0 both figures are 0, and a remote length of 0 gives 0
  // percent, so nothing is divided by zero. Extra bytes are not clamped: 1500 of 1000 gives 150
  // percent and -5 seconds.
  const FiguresCase cases[] = {
      {"size not known yet", 500.0, 0, 300, 1000.0, 0, 0.0, 0.0},
      {"no speed yet", 0.0, 1000, 0, 1000.0, 0, 0.0, 0.0},
      {"half way", 100.0, 1000, 500, 1000.0, 0, 50.0, 5.0},
      {"complete", 100.0, 1000, 1000, 1000.0, 0, 100.0, 0.0},
      {"resumed, first call", 100.0, 600, 0, 1000.0, 400, 40.0, 6.0},
      {"resumed, later", 100.0, 600, 300, 1000.0, 400, 70.0, 3.0},
      {"more than announced", 100.0, 2000, 1500, 1000.0, 0, 150.0, -5.0},
      {"HEAD said 0, data arrives", 100.0, 500, 200, 0.0, 0, 0.0, -2.0},
      {"150 million bytes at half", 1e6, 150000000, 75000000, 150000000.0, 0, 50.0, 75.0},
  };
  for (const FiguresCase& c : cases) {
    TransferFigures f =
        ComputeTransferFigures(c.speed, c.dltotal, c.dlnow, c.remoteLength, c.resumeOffset);
    EXPECT_EQ(f.speed, c.speed) << c.name;
    EXPECT_DOUBLE_EQ(f.percent, c.percent) << c.name;
    EXPECT_DOUBLE_EQ(f.remaining, c.remaining) << c.name;
    EXPECT_TRUE(std::isfinite(f.percent)) << c.name;
  }
}

// Cut to 32 bits, the offset would be just 10 and the result near 0 percent. The speed and dltotal
// are 1 because a zero would skip the calculation.
TEST(TransferFigures, OffsetsBeyondTwoGibibytesCount) {
  std::int64_t resumed = (std::int64_t{1} << 32) + 10;  // 4 GiB and a bit in the partial file
  double whole = static_cast<double>(resumed) * 2.0;
  TransferFigures f = ComputeTransferFigures(1.0, 1, 0, whole, resumed);
  EXPECT_DOUBLE_EQ(f.percent, 50.0);
}

TEST(ProgressThrottle, AtMostOneReportPerSecondAndTheClockSetBack) {
  // This is shared by the whole program, so a value left by another test would hold back the first
  // report.
  lastReportTime = 0;
  struct Step {
    std::int64_t now;
    bool reports;
  };
  // A report is due only when the clock is past the last reported second. The jump from 1001 to
  // 1003 gives one report, not two. At 500 nothing is due and 1003 stays recorded, so reports
  // resume only at 1004.
  const Step steps[] = {
      {1000, true},  {1000, false}, {1000, false},
      {1001, true},  {1003, true},  {500, false},  // set back
      {1003, false}, {1004, true},  {1004, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(ProgressReportDue(s.now), s.reports) << s.now;
  }
  EXPECT_EQ(lastReportTime, 1004);
}

// Kept outside the function because the clock is a plain function without state; a test moves time
// by assigning it.
std::int64_t fixedNow = 0;
std::int64_t FixedClock() {
  return fixedNow;
}

struct Report {
  double speed, remaining, percent;
};
std::vector<Report> reports;
// The address check shows that the context's user data arrives unchanged. The odd return value
// must not get through, since libcurl aborts a transfer when its progress callback returns
// nonzero.
int Record(void* userData, double speed, double remaining, double percent) {
  EXPECT_EQ(userData, &reports);
  reports.push_back({speed, remaining, percent});
  return 7;  // ignored
}

TEST(ProgressThrottle, TransferProgressReportsThroughTheContextOncePerSecond) {
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  SetProgressClock(FixedClock);
  lastReportTime = 0;
  fixedNow = 5000;
  reports.clear();
  ProgressContext context{&reports, curl, Record};
  // The callback takes these two from globals, not from the context, so they have to be set before
  // the first call.
  remoteLength = 1000.0;
  resumeOffset = 0;
  // All five calls fall in second 5000, so only the first, with 0 bytes, reports. The call at 5001
  // makes the second report.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(OnTransferProgress(&context, 1000, 10 * i, 0, 0), 0);
  fixedNow = 5001;
  EXPECT_EQ(OnTransferProgress(&context, 1000, 100, 0, 0), 0);
  ASSERT_EQ(reports.size(), 2u);
  // A handle that has not transferred reports no speed, so no percentage either.
  EXPECT_EQ(reports[0].speed, 0.0);
  EXPECT_EQ(reports[0].percent, 0.0);

  // Without a callback the call still succeeds and still uses up its second, as the recorded time
  // 5002 shows.
  ProgressContext silent{nullptr, curl, nullptr};
  fixedNow = 5002;
  EXPECT_EQ(OnTransferProgress(&silent, 1000, 100, 0, 0), 0);
  EXPECT_EQ(lastReportTime, 5002);
  // The clock is program-wide too; left in place, it would keep later tests at second 5002.
  SetProgressClock(nullptr);
  curl_easy_cleanup(curl);
}

}  // namespace
