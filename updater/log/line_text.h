// Text as it goes into a log line: each event stays on one line of its own.
#pragma once

#include <cstddef>
#include <string>

// `text` with every control byte (below 0x20, and 0x7F) written as \xHH, so that a CR, LF or
// NUL from a manifest or a path cannot end or cut the line. Other bytes stay as they are: the
// lead and trail bytes of GBK and UTF-8 characters are never control bytes.
std::string EscapeControlBytes(const char* text, size_t size);
