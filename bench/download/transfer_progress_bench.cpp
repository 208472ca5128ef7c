// What the progress reporting costs: libcurl calls the progress function on every pass of its
// transfer loop, and once a second that call makes a report with the panel's texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>

#include "updater/net/download_progress.h"
#include "updater/net/http_client.h"

namespace {

// The texts that the window's progress callback makes from one report.
int MakeTexts(void* userData, double speed, double /*remaining*/, double percent) {
  auto* sink = static_cast<std::string*>(userData);
  *sink = FormatSpeedText(speed);
  *sink += FormatSizeText(percent, 150000000.0f);
  *sink += FormatPercentText(ProgressPercentValue(percent));
  return 0;
}

// A call within the second of the last report, on the system clock: the common case.
void BM_ProgressCallNotDue(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  std::string sink;
  ProgressContext context{&sink, curl, MakeTexts};
  SetProgressClock(nullptr);
  lastReportTime = std::numeric_limits<std::int64_t>::max() / 2;  // never due
  curl_off_t now = 0;
  for (auto _ : state) benchmark::DoNotOptimize(OnTransferProgress(&context, 1 << 30, now++, 0, 0));
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_ProgressCallNotDue);

std::int64_t tick = 0;
std::int64_t EverySecond() {
  return ++tick;
}

// A call that reports: the figures, the speed and size texts and the percentage text.
void BM_ProgressReport(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  std::string sink;
  ProgressContext context{&sink, curl, MakeTexts};
  SetProgressClock(EverySecond);
  lastReportTime = 0;
  remoteLength = 150000000.0;
  resumeOffset = 0;
  curl_off_t now = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OnTransferProgress(&context, 150000000, now, 0, 0));
    now = (now + 65536) % 150000000;
  }
  SetProgressClock(nullptr);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_ProgressReport);

}  // namespace

BENCHMARK_MAIN();
