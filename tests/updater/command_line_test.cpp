// The manifest text that start-up takes from the command line.
#include <gtest/gtest.h>

#include "updater/command_line.h"

namespace {

TEST(ManifestText, FromCommandLines) {
  struct Case {
    const char* commandLine;
    const char* manifest;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"updater", ""},
      {"updater   ", ""},
      {"updater \t \r\n", ""},
      {"updater {\"a\": 1}", "{\"a\": 1}"},
      {"updater    \t\t{\"a\": 1}  ", "{\"a\": 1}  "},
      {"\"C:\\Program Files\\Qrv\\updater.exe\" {\"a\":\"b c\"}", "{\"a\":\"b c\"}"},
      {"\"C:\\Program Files\\Qrv\\updater.exe\"{\"a\":1}", "{\"a\":1}"},
      {"\"\\work\\my app\\updater\"   ", ""},
      {"\"unterminated name {\"a\":1}", "a\":1}"},
      {"updater \"quoted\" text\tkept", "\"quoted\" text\tkept"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ManifestText(c.commandLine), c.manifest)
        << (c.commandLine != nullptr ? c.commandLine : "(null)");
  }
}

}  // namespace
