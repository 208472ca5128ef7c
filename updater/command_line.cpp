#include "updater/command_line.h"

std::string ManifestText(const char* commandLine) {
  if (commandLine == nullptr) return std::string();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
  if (*p == '"') {
    // A quoted program name ends at the next quote; blanks inside it belong to it.
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p > ' ') ++p;
  }
  while (*p != '\0' && *p <= ' ') ++p;
  return std::string(reinterpret_cast<const char*>(p));
}
