#include "updater/log/http_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "updater/log/line_text.h"

void WriteHttpLog(int line, const char* operation, const char* message) {
  FILE* log = _fsopen("log.log", "a+", _SH_DENYNO);
  if (!log) return;
  // A message that holds a path or a server's text stays on its one line.
  const std::string text = message ? EscapeControlBytes(message, std::strlen(message)) : "";
  // Build date and time are those of this build; the logging statements live in the HTTP
  // client's source file.
  std::fprintf(log, "%s | %s | %s | %d | %s | %s\n", __DATE__, __TIME__, "HttpClient.cpp", line,
               operation ? operation : "", text.c_str());
  std::fclose(log);
}
