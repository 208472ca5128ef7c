/*
 * Drives the daily log and the HTTP log and compares the exact bytes they leave on disk. The daily
 * log takes a clock, so a test fixes the moment that gives both the file's date and the timestamp
 * prefix; the HTTP log is a plain function that appends to "log.log". Paths are relative, so what
 * a test sees depends on the current directory its fixture provides. Tests on LogTest start with
 * the "log" directory in place, while those on TempRootTest start without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/calendar.h"
#include "tests/support/temp_root.h"
#include "updater/log/daily_log.h"
#include "updater/log/http_log.h"

namespace {

using test_support::TempRootTest;

using test_support::Exists;
using test_support::ReadFileBytes;

using test_support::CalendarTime;

// The moment is captured by value, so the clock stays valid after this call returns, and each
// reading gives the same time.
DailyLog::Clock Fixed(SYSTEMTIME t) {
  return [t] { return t; };
}

// The current directory holds "log\" unless a test removes it.
class LogTest : public test_support::TempRootTest {
 protected:
  // The log does not make this directory itself: without it Open fails. A failed assertion here
  // keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(CreateDirectoryA("log", nullptr)); }
};

TEST_F(LogTest, FileNameHasNoLeadingZerosWhileThePrefixHas) {
  const struct {
    SYSTEMTIME when;
    const char* file;
    const char* prefix;
  } cases[] = {
      {CalendarTime(2020, 3, 5, 8, 4, 9), "log\\update_2020-3-5.log", "2020-03-05 08:04:09 "},
      {CalendarTime(2021, 12, 31, 23, 59, 59), "log\\update_2021-12-31.log",
       "2021-12-31 23:59:59 "},
      {CalendarTime(2022, 10, 1, 0, 0, 0), "log\\update_2022-10-1.log", "2022-10-01 00:00:00 "},
  };
  for (const auto& c : cases) {
    {
      DailyLog log(Fixed(c.when));
      EXPECT_EQ(log.TimestampPrefix(), c.prefix);
      // Ten characters of date, a blank, eight of time and the closing blank make 20, so text can
      // follow directly.
      EXPECT_EQ(log.TimestampPrefix().size(), 20u);
      ASSERT_TRUE(log.Open());
      log.Write(log.TimestampPrefix());
      log.Write("version = ");
      log.Write(std::string("1.0.0.5"));
      log.EndLine();
    }
    EXPECT_EQ(ReadFileBytes(c.file), std::string(c.prefix) + "version = 1.0.0.5\r\n") << c.file;
  }
}

// The file is read while the log is still open. EndLine must therefore hand the line over at once;
// bytes held back until the log closes would leave the file empty here.
TEST_F(LogTest, EachFinishedLineIsInTheFileBeforeTheNextBegins) {
  DailyLog log(Fixed(CalendarTime(2020, 3, 5, 8, 4, 9)));
  ASSERT_TRUE(log.Open());
  log.Write("one");
  log.EndLine();
  EXPECT_EQ(ReadFileBytes("log\\update_2020-3-5.log"), "one\r\n");
}

// Both logs have the file open at once, so a write has to go to the current end of the file. After
// its first line the startup log stands at byte 32 (13 + 19), just where the second log's line
// then begins; writing "later" from a remembered position would overwrite that line.
TEST_F(LogTest, TwoWritersAppendToTheSameDaysFile) {
  ASSERT_TRUE(test_support::WriteFileBytes("log\\update_2020-3-5.log", "earlier run\r\n"));
  DailyLog startup(Fixed(CalendarTime(2020, 3, 5, 8, 4, 9)));
  ASSERT_TRUE(startup.Open());
  startup.Write("version = 1.0.0.5");
  startup.EndLine();
  {
    DailyLog verification(Fixed(CalendarTime(2020, 3, 5, 8, 5, 0)));
    ASSERT_TRUE(verification.Open());
    verification.Write("C:\\Client\\a.dll");
    verification.EndLine();
  }
  startup.Write("later");
  startup.EndLine();
  EXPECT_EQ(ReadFileBytes("log\\update_2020-3-5.log"),
            "earlier run\r\nversion = 1.0.0.5\r\nC:\\Client\\a.dll\r\nlater\r\n");
}

// The moments are two seconds apart but on either side of midnight. Both logs are open together,
// so each must keep to the file its own clock chose.
TEST_F(LogTest, ObjectsOpenedOnDifferentDaysWriteDifferentFiles) {
  DailyLog before(Fixed(CalendarTime(2020, 3, 5, 23, 59, 59)));
  DailyLog after(Fixed(CalendarTime(2020, 3, 6, 0, 0, 1)));
  ASSERT_TRUE(before.Open());
  ASSERT_TRUE(after.Open());
  before.Write("a");
  before.EndLine();
  after.Write("b");
  after.EndLine();
  EXPECT_EQ(ReadFileBytes("log\\update_2020-3-5.log"), "a\r\n");
  EXPECT_EQ(ReadFileBytes("log\\update_2020-3-6.log"), "b\r\n");
}

// Callers need not check Open: after it fails, writing and ending a line do nothing, and the
// prefix can still be asked for.
TEST_F(TempRootTest, WithoutLogDirectoryNothingIsWritten) {
  DailyLog log(Fixed(CalendarTime(2020, 3, 5, 8, 4, 9)));
  EXPECT_FALSE(log.Open());
  EXPECT_FALSE(log.IsOpen());
  log.Write(log.TimestampPrefix());
  log.Write("ignored");
  log.EndLine();
  EXPECT_FALSE(Exists("log"));
  // Listing the whole directory shows that no file was made under some other name either. The
  // comparison also expects the two dot entries in this order.
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
}

TEST_F(TempRootTest, DefaultClockIsTheLocalTime) {
  DailyLog log;
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Four digits, the dash and the terminator take 6 of the 8 bytes. Only the year is compared,
  // because the two clock readings are made at different moments.
  char year[8];
  std::snprintf(year, sizeof year, "%04d-", now.wYear);
  EXPECT_EQ(log.TimestampPrefix().substr(0, 5), year);
}

// Gives one field more than there are separators, so text that ends with the separator yields a
// last empty field, and empty text yields one empty field. The separator must not be empty, or the
// search would never advance.
std::vector<std::string> Split(const std::string& line, const std::string& separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; (at = line.find(separator, start)) != std::string::npos;
       start = at + separator.size()) {
    fields.push_back(line.substr(start, at - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST_F(TempRootTest, HttpLogLinesHaveSixFields) {
  const char message[] = "open file C:\\Users\\u\\Documents\\tbn\\update\\a.zip.part failed";
  WriteHttpLog(120, "HttpClient::HttpGet", message);
  WriteHttpLog(250, "HttpClient::getDownloadFileLength", "code 404");
  std::string content = ReadFileBytes("log.log");
  std::vector<std::string> lines = Split(content, "\r\n");
  // Two lines, each ended by CR LF, split into three pieces, the last one empty. A missing final
  // line end would give only two.
  ASSERT_EQ(lines.size(), 3u) << content;
  EXPECT_EQ(lines[2], "");
  std::vector<std::string> first = Split(lines[0], " | ");
  ASSERT_EQ(first.size(), 6u) << lines[0];
  // "Mmm dd yyyy", the day padded with a blank.
  ASSERT_EQ(first[0].size(), 11u);
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(first[0].substr(0, 3)),
            std::string::npos);
  // In a date such as "Mar  5 2020" the blanks at 3 and 6 enclose the two-character day.
  EXPECT_EQ(first[0][3], ' ');
  EXPECT_EQ(first[0][6], ' ');
  ASSERT_EQ(first[1].size(), 8u);
  EXPECT_EQ(first[1][2], ':');
  EXPECT_EQ(first[1][5], ':');
  EXPECT_EQ(first[2], "HttpClient.cpp");
  EXPECT_EQ(first[3], "120");
  EXPECT_EQ(first[4], "HttpClient::HttpGet");
  EXPECT_EQ(first[5], message);
  std::vector<std::string> second = Split(lines[1], " | ");
  ASSERT_EQ(second.size(), 6u);
  // The date is the build's, not the time of the call, so both lines carry the same one.
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[3], "250");
  EXPECT_EQ(second[5], "code 404");
}

// Control bytes in a logged text are escaped, so each event stays one line in both logs;
// multi-byte characters (GBK and UTF-8 bytes are never control bytes) stay as they are.
TEST_F(LogTest, ControlBytesAreEscapedOnEveryLine) {
  // An escape is a backslash, x and two hex digits, so "\x0ab.dll" is a line feed followed by
  // "b.dll". Backslashes already in the text are not doubled. The text with a NUL is built with
  // its length, since a bare literal would end at the NUL.
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"C:\\QRV\\a\r\nb.dll", "C:\\QRV\\a\\x0d\\x0ab.dll"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\x7f\x1b", "tab\\x09here\\x7f\\x1b"},
      {"\xd6\xb1\xb2\xa5\x9c\\ 直播", "\xd6\xb1\xb2\xa5\x9c\\ 直播"},
  };
  for (const auto& c : cases) {
    // The HTTP log appends, so the last case's file has to go first. In the first case there is
    // none yet, which is fine.
    ASSERT_TRUE(DeleteFileA("log.log") || GetLastError() == ERROR_FILE_NOT_FOUND);
    {
      DailyLog log(Fixed(CalendarTime(2020, 3, 5, 8, 4, 9)));
      ASSERT_TRUE(log.Open());
      log.Write(c.text);
      log.Write(c.text.c_str());  // the C string form ends at a NUL
      log.EndLine();
    }
    WriteHttpLog(7, "HttpClient::HttpGet", c.text.c_str());
    const std::string cut = c.text.substr(0, c.text.find('\0'));
    // For "a\0b" the string form logs "a\x00b" and the C string form only "a", so the line is
    // "a\x00ba". Without a NUL both searches find nothing and the whole text is kept.
    const std::string cutLogged = c.logged.substr(0, c.logged.find("\\x00"));
    EXPECT_EQ(ReadFileBytes("log\\update_2020-3-5.log"), c.logged + cutLogged + "\r\n") << cut;
    const std::string http = ReadFileBytes("log.log");
    // The message starts 3 characters after the last " | ", which holds because no case's text
    // contains that separator.
    EXPECT_EQ(http.substr(http.rfind(" | ") + 3), cutLogged + "\r\n") << cut;
    ASSERT_TRUE(DeleteFileA("log\\update_2020-3-5.log"));
  }
}

TEST_F(TempRootTest, HttpLogThatCannotBeOpenedIsSkipped) {
  ASSERT_TRUE(CreateDirectoryA("log.log", nullptr));  // a directory in the file's place
  WriteHttpLog(1, "HttpClient::HttpGet", "lost");
  EXPECT_TRUE(test_support::IsDirectoryPath("log.log"));
  ASSERT_TRUE(RemoveDirectoryA("log.log"));
  // The earlier failure is not remembered: once the directory is gone, the next call opens the
  // file and writes its line.
  WriteHttpLog(2, "HttpClient::HttpGet", "kept");
  EXPECT_NE(ReadFileBytes("log.log").find(" | 2 | HttpClient::HttpGet | kept\r\n"),
            std::string::npos);
}

}  // namespace
