#include "updater/net/download_progress.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "updater/net/http_client.h"
#include "updater/util/text_fit.h"

std::int64_t lastReportTime = 0;

namespace {

std::int64_t SystemClock() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

ProgressClock progressClock = SystemClock;

std::string FormatBytesSingle(float bytes) {
  ScaledBytesSingle scaled = ScaleBytesSingle(bytes);
  return FormatFitted<16>("%.2f%s", static_cast<double>(scaled.value), scaled.unit);
}

}  // namespace

void SetProgressClock(ProgressClock clock) {
  progressClock = clock ? clock : SystemClock;
}

bool ProgressReportDue(std::int64_t now) {
  if (now - lastReportTime < 1) return false;
  lastReportTime = now;
  return true;
}

TransferFigures ComputeTransferFigures(double speed, curl_off_t dltotal, curl_off_t dlnow,
                                       double remoteLength, std::int64_t resumeOffset) {
  TransferFigures figures;
  figures.speed = speed;
  if (dltotal != 0 && speed != 0.0) {
    std::int64_t done = static_cast<std::int64_t>(dlnow) + resumeOffset;
    // Without a size from the HEAD request there is no whole to measure against.
    figures.percent = remoteLength > 0.0 ? static_cast<double>(done) / remoteLength * 100.0 : 0.0;
    figures.remaining =
        (remoteLength - static_cast<double>(dlnow) - static_cast<double>(resumeOffset)) / speed;
  }
  return figures;
}

int OnTransferProgress(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t /*ultotal*/,
                       curl_off_t /*ulnow*/) {
  if (!ProgressReportDue(progressClock())) return 0;
  auto* context = static_cast<ProgressContext*>(clientp);
  double speed = 0.0;
  curl_off_t speedBytes = 0;
  if (curl_easy_getinfo(context->curl, CURLINFO_SPEED_DOWNLOAD_T, &speedBytes) == CURLE_OK)
    speed = static_cast<double>(speedBytes);
  TransferFigures figures =
      ComputeTransferFigures(speed, dltotal, dlnow, remoteLength, resumeOffset);
  if (context->callback)
    context->callback(context->userData, figures.speed, figures.remaining, figures.percent);
  return 0;
}

ScaledBytes ScaleBytes(double bytes) {
  if (bytes > 1073741824.0) return {bytes * 0x1p-30, "G"};
  if (bytes > 1048576.0) return {bytes * 0x1p-20, "M"};
  if (bytes > 1024.0) return {bytes * 0x1p-10, "kB"};
  return {bytes, "B"};
}

ScaledBytesSingle ScaleBytesSingle(float bytes) {
  if (bytes > 1073741824.0f) return {bytes * 0x1p-30f, "G"};
  if (bytes > 1048576.0f) return {bytes * 0x1p-20f, "M"};
  if (bytes > 1024.0f) return {bytes * 0x1p-10f, "kB"};
  return {bytes, "B"};
}

std::string FormatSpeedText(double speed) {
  ScaledBytes scaled = ScaleBytes(speed);
  return FormatFitted<128>("下载速度 %.2f%s", scaled.value, scaled.unit);
}

std::string FormatSizeText(double percent, float packageSize) {
  float arrived = static_cast<float>(percent / 100.0 * static_cast<double>(packageSize));
  std::string arrivedText = FormatBytesSingle(arrived);
  std::string packageText = FormatBytesSingle(packageSize);
  return FormatFitted<128>("升级包大小%s/%s", arrivedText.c_str(), packageText.c_str());
}

int ProgressPercentValue(double percent) {
  if (std::isnan(percent)) return 0;
  if (percent >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (percent <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(percent);
}

std::string FormatPercentText(int percent) {
  return FormatFitted<16>("%d %s", percent, "%");
}
