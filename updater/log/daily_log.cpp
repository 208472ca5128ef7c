#include "updater/log/daily_log.h"

#include <cstring>
#include <ctime>

#include "updater/log/line_text.h"

namespace {

SYSTEMTIME LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}

}  // namespace

DailyLog::DailyLog() : clock_(LocalNow) {}

DailyLog::DailyLog(Clock clock) : clock_(std::move(clock)) {}

DailyLog::~DailyLog() {
  if (file_) std::fclose(file_);
}

bool DailyLog::Open() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  SYSTEMTIME today = clock_();
  char name[64];
  std::snprintf(name, sizeof name, "log/update_%d-%d-%d.log", today.wYear, today.wMonth,
                today.wDay);
  // Text mode appending, shared with every other handle (the start-up log stays open while
  // other writers add their lines).
  file_ = _fsopen(name, "a", _SH_DENYNO);
  return file_ != nullptr;
}

std::string DailyLog::TimestampPrefix() const {
  SYSTEMTIME now = clock_();
  struct tm local = {};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  local.tm_wday = now.wDayOfWeek;
  char prefix[30] = {};
  std::strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S ", &local);
  return prefix;
}

void DailyLog::Write(const std::string& text) {
  if (!file_) return;
  const std::string line = EscapeControlBytes(text.data(), text.size());
  std::fwrite(line.data(), 1, line.size(), file_);
}

void DailyLog::Write(const char* text) {
  if (text) Write(std::string(text, std::strlen(text)));
}

void DailyLog::EndLine() {
  if (!file_) return;
  std::fputc('\n', file_);
  std::fflush(file_);
}

void LogLine(const std::string& text) {
  DailyLog log;
  log.Open();
  log.Write(log.TimestampPrefix());
  log.Write(text);
  log.EndLine();
}
