#include "platform/uikit/trace.h"

#include <chrono>
#include <cstdlib>

#include "platform/win32.h"

std::unique_ptr<UITraceState> UITraceState::FromEnvironment() {
  const char* path = std::getenv("UIKIT_TRACE");
  if (!path || !*path) return nullptr;
  FILE* f = _fsopen(path, "ab", _SH_DENYNO);
  if (!f) return nullptr;
  auto state = std::make_unique<UITraceState>();
  state->file = f;
  return state;
}

UITraceState::~UITraceState() {
  if (file) std::fclose(file);
}

void UITraceState::Write(const std::string& fields) {
  char t[48];
  std::snprintf(t, sizeof t, "{\"t\":%.1f,", uikit::MonotonicMs());
  std::string line = t + fields + "}\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

namespace uikit {

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

double MonotonicMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace uikit
