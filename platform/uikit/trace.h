// UIKIT_TRACE=FILE: one JSON line per change of a named control, and one for the window when it
// is shown, moved or first painted, so tests find controls where a person would see them.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/uikit/uikit.h"

// The members of one trace line, written with RapidJSON's writer (UTF-8 texts, escaped as JSON
// escapes them). Its text is also what tells a change from the last line.
class TraceRecord {
 public:
  TraceRecord();
  TraceRecord& String(const char* key, const std::string& utf8);
  TraceRecord& Bool(const char* key, bool value);
  // [x,y,w,h]
  TraceRecord& Rect(const char* key, const RECT& rc);
  // The members written so far, comma-separated, without braces.
  std::string Members() const;

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

struct UITraceState {
  // Opens the file that UIKIT_TRACE names; null when it is unset or cannot be opened.
  static std::unique_ptr<UITraceState> FromEnvironment();
  ~UITraceState();

  // Appends one line {"t":ms,...members} and flushes it.
  void Write(const std::string& members);

  FILE* file = nullptr;
  std::string lastWindow;
  std::map<const CControlUI*, std::string> lastControl;
};

namespace uikit {

// Milliseconds of the monotonic clock, which is also what benchmarks read.
double MonotonicMs();

}  // namespace uikit
