// Download progress: libcurl's transfer-progress function with its once-a-second throttle, and the
// figures and display texts of a progress report as functions of their inputs.
#pragma once

#include <cstdint>
#include <string>

#include <curl/curl.h>

// Calendar time in whole seconds of the last report. Starts at 0, so the first call of the first
// transfer reports; never reset.
extern std::int64_t lastReportTime;

// The clock the throttle reads: calendar time in whole seconds. Tests install their own; nullptr
// restores the system clock.
using ProgressClock = std::int64_t (*)();
void SetProgressClock(ProgressClock clock);

// libcurl's transfer-progress function (CURLOPT_XFERINFOFUNCTION); clientp is the transfer's
// ProgressContext. Reports to the context's callback at most once a second. Returns 0 always, so
// it never stops the transfer.
int OnTransferProgress(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                       curl_off_t ulnow);

// The throttle: whether a report is due at `now`, which then becomes lastReportTime. A clock set
// back reports again only once it has passed the last report's time by a second.
bool ProgressReportDue(std::int64_t now);

// The figures of one report.
struct TransferFigures {
  double speed = 0.0;      // average bytes per second
  double remaining = 0.0;  // estimated seconds remaining
  double percent = 0.0;    // of the whole file, the resumed part counted as done; not clamped
};

// Figures from libcurl's average speed and its counts of this transfer (dltotal decides only
// whether a percentage is computed), measured against the size the HEAD request reported, with
// the bytes already in the partial file counted as done. A remoteLength of 0 gives 0 %.
TransferFigures ComputeTransferFigures(double speed, curl_off_t dltotal, curl_off_t dlnow,
                                       double remoteLength, std::int64_t resumeOffset);

// A byte count scaled to its display unit: above 2^30 "G", above 2^20 "M", above 2^10 "kB",
// otherwise "B" (strictly greater: 1024 stays "B").
struct ScaledBytes {
  double value;
  const char* unit;
};
struct ScaledBytesSingle {
  float value;
  const char* unit;
};
ScaledBytes ScaleBytes(double bytes);             // in double precision
ScaledBytesSingle ScaleBytesSingle(float bytes);  // comparisons and products in single precision

// "下载速度 %.2f%s": the speed with its unit, no per-second suffix. At most 127 bytes.
std::string FormatSpeedText(double speed);

// "升级包大小%s/%s": the arrived size (percent of packageSize) and the package size, each "%.2f%s"
// in single precision and at most 15 bytes. At most 127 bytes.
std::string FormatSizeText(double percent, float packageSize);

// The percentage as the bar's value: truncated toward zero, held inside the int range, and 0 for
// a value that is not a number.
int ProgressPercentValue(double percent);

// "%d %s" with the value and "%": the percentage text, for 42 "42 %". At most 15 bytes.
std::string FormatPercentText(int percent);
