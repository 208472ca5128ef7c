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
      // GBK bytes in the program path (直播 = D6 B1 B2 A5; 淺 ends in 5C, a backslash byte):
      // every byte of a double-byte character belongs to the name, quoted or not.
      {"C:\\\xd6\xb1\xb2\xa5\\updater.exe {\"a\":1}", "{\"a\":1}"},
      {"C:\\\x9c\\\\updater.exe\t{\"a\":1}", "{\"a\":1}"},
      {"\"C:\\\xd6\xb1\xb2\xa5 QRV\\updater.exe\"{\"a\":1}", "{\"a\":1}"},
      {"C:\\\xd6\xb1\xb2\xa5\\updater.exe", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ManifestText(c.commandLine), c.manifest)
        << (c.commandLine != nullptr ? c.commandLine : "(null)");
  }
}

}  // namespace
