/*
 * Appends JSON lines to the file that an environment variable names. A caller fills a TraceRecord
 * through its chained setters and passes its Members text to UITraceState::Write, which puts the
 * time in front. Neither writer ends its object, so the two halves join as plain text.
 */
#include "platform/uikit/trace.h"

#include <chrono>
#include <cstdlib>

#include "platform/win32.h"

std::unique_ptr<UITraceState> UITraceState::FromEnvironment() {
  const char* path = std::getenv("UIKIT_TRACE");
  if (!path || !*path) return nullptr;
  // Append mode keeps earlier lines, and _SH_DENYNO lets others open the file meanwhile.
  FILE* f = _fsopen(path, "ab", _SH_DENYNO);
  if (!f) return nullptr;
  auto state = std::make_unique<UITraceState>();
  state->file = f;
  return state;
}

UITraceState::~UITraceState() {
  if (file) std::fclose(file);
}

void UITraceState::Write(const std::string& members) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // Cuts further decimals without rounding: 12.57 is written as 12.5.
  writer.SetMaxDecimalPlaces(1);
  writer.StartObject();
  writer.Key("t");
  writer.Double(uikit::MonotonicMs());
  // The buffer is still an open object, such as {"t":12.5, so the comma and closing brace are
  // added here.
  std::string line = std::string(buffer.GetString(), buffer.GetSize()) + "," + members + "}\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

TraceRecord::TraceRecord() : writer_(buffer_) {
  writer_.StartObject();
}

TraceRecord& TraceRecord::String(const char* key, const std::string& utf8) {
  writer_.Key(key);
  writer_.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  return *this;
}

TraceRecord& TraceRecord::Bool(const char* key, bool value) {
  writer_.Key(key);
  writer_.Bool(value);
  return *this;
}

TraceRecord& TraceRecord::Rect(const char* key, const RECT& rc) {
  writer_.Key(key);
  writer_.StartArray();
  writer_.Int(rc.left);
  writer_.Int(rc.top);
  // Width, not the right edge: 10 to 110 gives 100.
  writer_.Int(rc.right - rc.left);
  writer_.Int(rc.bottom - rc.top);
  writer_.EndArray();
  return *this;
}

std::string TraceRecord::Members() const {
  // The buffer holds the object's opening brace and its members so far.
  return std::string(buffer_.GetString() + 1, buffer_.GetSize() - 1);
}

namespace uikit {

double MonotonicMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace uikit
