// kernel32 basics: threads, well-known places, code pages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::TempRootTest;

// Compares byte by byte. The casts matter because std::tolower is undefined for negative values
// other than EOF, which a plain char above 0x7F can be.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Written by the worker thread and read by the test after it has waited for that thread.
std::atomic<int> ran{0};
std::atomic<DWORD> workerId{0};

DWORD WINAPI Worker(LPVOID parameter) {
  // The parameter points at a local variable of the test, which stays alive because the test waits
  // for the thread before it returns.
  ran = *static_cast<int*>(parameter);
  workerId = GetCurrentThreadId();
  return 42;
}

TEST(CreateThread, RunsTheRoutineAndReportsItsExitCode) {
  int value = 7;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Worker, &value, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // The wait has to come before the checks: until the thread ends, the two globals may still be 0
  // and the exit code would read as STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 7);
  EXPECT_EQ(workerId.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(GetSystemDirectoryA, NamesSystem32OnDriveC) {
  char buffer[MAX_PATH] = {};
  UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  EXPECT_TRUE(EqualNoCase(buffer, "C:\\Windows\\system32")) << buffer;
  // On success the returned length leaves out the terminator: 19 for this path. The call with the
  // small buffer below therefore has to return 20.
  EXPECT_EQ(length, std::strlen(buffer));
  // Too small: the size needed, terminator included.
  char small[4];
  EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), length + 1);
}

TEST(GetModuleFileNameA, NamesTheRunningProgram) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  // A result equal to the buffer size would mean a truncated path, so only a smaller one can be
  // used for the attribute query.
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_NE(std::strchr(path, '\\'), nullptr);
  DWORD attributes = GetFileAttributesA(path);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A buffer too small is filled up and the call says so.
  char small[6];
  // Unlike GetSystemDirectoryA, this call returns the buffer size, here 6, and not the size
  // needed; the last error tells truncation from an exact result.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), static_cast<DWORD>(sizeof small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(TempRootTest, CurrentDirectoryIsReportedAndUsed) {
  char buffer[MAX_PATH] = {};
  DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
  ASSERT_GT(length, 0u);
  std::string cwd(buffer, length);
  EXPECT_TRUE(EqualNoCase(cwd.substr(cwd.size() - 4), "\\cwd")) << cwd;
  // Two bytes cannot hold the path, so the result is the required size with the terminator, one
  // more than the length reported on success.
  EXPECT_EQ(GetCurrentDirectoryA(2, buffer), length + 1);
  // A relative name lands in the current directory.
  ASSERT_TRUE(test_support::WriteFileBytes("here.txt", "x"));
  EXPECT_TRUE(test_support::Exists(temp.CurrentDir() + "\\here.txt"));
  char documents[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents),
            S_OK);
  EXPECT_GT(std::strlen(documents), 0u);
}

// The cases sit on both sides of the lead byte range 0x81 to 0xFE. Both sides are compared with
// FALSE because a BOOL may be any nonzero value when true.
TEST(IsDBCSLeadByteEx, KnowsGbkLeadBytes) {
  struct {
    BYTE byte;
    BOOL lead;
  } const cases[] = {{0x41, FALSE}, {0x80, FALSE}, {0x81, TRUE},
                     {0xB0, TRUE},  {0xFE, TRUE},  {0xFF, FALSE}};
  for (const auto& c : cases)
    EXPECT_EQ(IsDBCSLeadByteEx(936, c.byte) != FALSE, c.lead != FALSE) << int(c.byte);
}

TEST(MultiByteToWideChar, ConvertsGbkAndUtf8) {
  const char gbk[] = "\xD6\xD0\xCE\xC4";           // two GBK characters
  const char utf8[] = "\xE4\xB8\xAD\xE6\x96\x87";  // the same in UTF-8
  for (auto [codePage, text] : {std::pair<UINT, const char*>{936, gbk}, {CP_UTF8, utf8}}) {
    WCHAR wide[8] = {};
    int count = MultiByteToWideChar(codePage, 0, text, -1, wide, 8);
    // A source length of -1 includes the terminator, so two characters give a count of 3.
    ASSERT_EQ(count, 3) << codePage;
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x4E2Du);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0x6587u);
    // A destination size of 0 asks only for the size needed and writes nothing.
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0), 3);
    char back[16] = {};
    int bytes = WideCharToMultiByte(codePage, 0, wide, -1, back, sizeof back, nullptr, nullptr);
    // The way back restores the original bytes, terminator counted: 5 for GBK and 7 for UTF-8.
    EXPECT_EQ(bytes, static_cast<int>(std::strlen(text)) + 1);
    EXPECT_STREQ(back, text);
  }
}

}  // namespace
