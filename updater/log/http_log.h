// The HTTP client's error log "log.log" in the current directory: one line per failure,
// "<build date> | <build time> | HttpClient.cpp | <line> | <operation> | <message>", opened,
// written and closed within the call. A line that cannot be written is dropped.
#pragma once

void WriteHttpLog(int line, const char* operation, const char* message);
