// The update log: one file per local calendar day, "log/update_<year>-<month>-<day>.log" in the
// current directory (month and day without leading zeros), each line a timestamp prefix and
// the writer's text. Never fatal: a log that cannot be opened writes nothing.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/win32.h"

class DailyLog {
 public:
  // The local time now; tests hand in a fixed one.
  using Clock = std::function<SYSTEMTIME()>;

  DailyLog();
  explicit DailyLog(Clock clock);
  ~DailyLog();
  DailyLog(const DailyLog&) = delete;
  DailyLog& operator=(const DailyLog&) = delete;

  // Opens today's file for appending, shared with other handles; false when it cannot.
  bool Open();
  // "YYYY-MM-DD hh:mm:ss " for the local time now.
  std::string TimestampPrefix() const;
  // Appends text to the current line, control bytes escaped (see EscapeControlBytes).
  void Write(const std::string& text);
  void Write(const char* text);
  // Ends the line and flushes it to the file.
  void EndLine();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  Clock clock_;
  FILE* file_ = nullptr;
};

// Appends one line, the timestamp prefix and the text, to today's update log.
void LogLine(const std::string& text);
