// FILETIME conversions and file times as Windows keeps them.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "tests/support/calendar.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::TempRootTest;

// Checks the conversions between SYSTEMTIME, FILETIME and local time, and that times set through a
// file handle come back through the handle, a directory search and _stat64. FILETIME holds a count
// of 100 ns units since 1601 in two 32-bit halves; Ticks joins them and FromTicks splits them, so
// that tests compare single numbers. The high half is widened before the shift, as shifting a
// 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The first cast keeps the low 32 bits and drops the rest, which the shift then supplies as the
// high half.
FILETIME FromTicks(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

using test_support::CalendarTime;

struct ConversionCase {
  const char* name;
  SYSTEMTIME time;
  uint64_t ticks;
  // Counted from Sunday as 0. It is checked only on the way back, because SystemTimeToFileTime
  // ignores the weekday it is given.
  int dayOfWeek;
};

class SystemTimeConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SystemTimeConversion, ConvertsBothWays) {
  const ConversionCase& c = GetParam();
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
  EXPECT_EQ(Ticks(ft), c.ticks);
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, c.time.wYear);
  EXPECT_EQ(back.wMonth, c.time.wMonth);
  EXPECT_EQ(back.wDay, c.time.wDay);
  EXPECT_EQ(back.wHour, c.time.wHour);
  EXPECT_EQ(back.wMinute, c.time.wMinute);
  EXPECT_EQ(back.wSecond, c.time.wSecond);
  EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
  EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
}

// The tick counts can be checked by hand: 1970 begins 11644473600 seconds after 1601, times
// 10000000 ticks a second. In ZipDate the 123 milliseconds are the last 1230000 ticks. The
// DosMaximum second is 58 because DOS times count in steps of two seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemTimeConversion,
    ::testing::Values(
        ConversionCase{"Epoch1601", CalendarTime(1601, 1, 1), 0, 1},
        ConversionCase{"Unix1970", CalendarTime(1970, 1, 1), 116444736000000000ULL, 4},
        ConversionCase{"ZipDate", CalendarTime(2020, 3, 5, 8, 4, 9, 123), 132278690491230000ULL, 4},
        ConversionCase{"LeapDay2000", CalendarTime(2000, 2, 29, 23, 59, 58), 125963423980000000ULL,
                       2},
        ConversionCase{"DosMaximum", CalendarTime(2107, 12, 31, 23, 59, 58), 159992927980000000ULL,
                       6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemTimeToFileTime, RefusesDatesThatDoNotExist) {
  // Each entry breaks one rule and is otherwise a proper date, so a check that is left out fails
  // on its own entry. The last one is a real day, but lies before 1601, where FILETIME starts.
  const SYSTEMTIME invalid[] = {
      CalendarTime(2020, 13, 1),          CalendarTime(2020, 0, 1),
      CalendarTime(2020, 4, 31),          CalendarTime(2020, 1, 0),
      CalendarTime(2020, 1, 1, 24),       CalendarTime(2020, 1, 1, 0, 60),
      CalendarTime(2020, 1, 1, 0, 0, 60), CalendarTime(2020, 1, 1, 0, 0, 0, 1000),
      CalendarTime(1600, 12, 31)};
  for (const SYSTEMTIME& st : invalid) {
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft))
        << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":" << st.wMinute
        << ":" << st.wSecond << "." << st.wMilliseconds;
  }
}

TEST(LocalFileTime, ConversionsAreInverse) {
  // The local value depends on the time zone of the machine, so only the round trip is compared.
  FILETIME utc = FromTicks(132278690491230000ULL), local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));
}

TEST_F(TempRootTest, FileTimesAreSetAndReadBack) {
  std::string path = temp.Path("t.bin");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written = FromTicks(132278690490000000ULL);  // 2020-03-05 08:04:09 UTC
  // One second (10000000 ticks) after the write time, so that swapped fields would be noticed.
  FILETIME accessed = FromTicks(132278690500000000ULL);
  ASSERT_TRUE(SetFileTime(h, &written, &accessed, &written));
  FILETIME c, a, w;
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  EXPECT_EQ(Ticks(w), Ticks(written));
  EXPECT_EQ(Ticks(a), Ticks(accessed));
  // The handle was opened with share mode 0, so it is closed before the file is looked up by its
  // path.
  CloseHandle(h);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(written));
  FindClose(find);
  struct _stat64 st;
  ASSERT_EQ(_stat64(path.c_str(), &st), 0);
  // 132278690490000000 / 10000000 - 11644473600 = 1583395449 seconds since 1970.
  EXPECT_EQ(st.st_mtime, 1583395449);
}

}  // namespace
