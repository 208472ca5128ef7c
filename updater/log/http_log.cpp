#include "updater/log/http_log.h"

#include <cstdio>

#include "platform/win32.h"

void WriteHttpLog(int line, const char* operation, const char* message) {
  FILE* log = _fsopen("log.log", "a+", _SH_DENYNO);
  if (!log) return;
  // Build date and time are those of this build; the logging statements live in the HTTP
  // client's source file.
  std::fprintf(log, "%s | %s | %s | %d | %s | %s\n", __DATE__, __TIME__, "HttpClient.cpp", line,
               operation ? operation : "", message ? message : "");
  std::fclose(log);
}
