// UIKIT_TRACE=FILE: one JSON line per change of a named control, and one for the window when it
// is shown, moved or first painted, so tests find controls where a person would see them.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "platform/uikit/uikit.h"

struct UITraceState {
  // Opens the file that UIKIT_TRACE names; null when it is unset or cannot be opened.
  static std::unique_ptr<UITraceState> FromEnvironment();
  ~UITraceState();

  // Appends one line {"t":ms,...fields} and flushes it.
  void Write(const std::string& fields);

  FILE* file = nullptr;
  std::string lastWindow;
  std::map<const CControlUI*, std::string> lastControl;
};

namespace uikit {

// The text as a JSON string literal (UTF-8, quotes and control characters escaped).
std::string JsonString(const std::string& utf8);
// Milliseconds of the monotonic clock, which is also what benchmarks read.
double MonotonicMs();

}  // namespace uikit
