// C-runtime streams and sizes through the stand-in: text mode line ends, modes, 64-bit sizes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::ReadFileBytes;
using test_support::TempRootTest;
using test_support::WriteFileBytes;

// Checks C-runtime streams and file handles against real files in a temporary directory. A stream
// test works on one side only: it writes through a FILE* and compares the raw bytes on disk, or
// puts raw bytes there and reads them through a stream, so a wrong line-end translation cannot
// cancel itself out. The handle tests seek past 4 GiB and compare what the handle, GetFileSize and
// _stat64 report.
struct StreamCase {
  const char* name;
  const char* mode;
  const char* written;
  const char* onDisk;
};

class StreamWrite : public TempRootTest, public ::testing::WithParamInterface<StreamCase> {};

// The stream is closed before the bytes are read back, since buffered output may reach the file
// only at fclose.
TEST_P(StreamWrite, WritesTheBytesItsModeSays) {
  std::string path = temp.Path("out.txt");
  FILE* f = _fsopen(path.c_str(), GetParam().mode, _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  fputs(GetParam().written, f);
  fclose(f);
  EXPECT_EQ(ReadFileBytes(path), GetParam().onDisk);
}

// Each LF gains its own CR in text mode, so the two bytes of "\n\n" become four. A mode with
// neither t nor b, such as "a+", translates as well.
INSTANTIATE_TEST_SUITE_P(Table, StreamWrite,
                         ::testing::Values(StreamCase{"TextWritesCrLf", "w", "a\nb\n",
                                                      "a\r\nb\r\n"},
                                           StreamCase{"ExplicitText", "wt", "\n\n", "\r\n\r\n"},
                                           StreamCase{"BinaryKeepsLf", "wb", "a\nb\n", "a\nb\n"},
                                           StreamCase{"TextAppendPlus", "a+", "x\n", "x\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a CR directly before an LF is dropped; the lone CR after "two" stays. The 15 bytes on disk
// are therefore read as 14, and fread returns the translated count.
TEST_F(TempRootTest, TextReadTurnsCrLfIntoLf) {
  std::string path = temp.Path("in.txt");
  ASSERT_TRUE(WriteFileBytes(path, "one\r\ntwo\rthree\n"));
  FILE* f = _fsopen(path.c_str(), "r", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  char buffer[64] = {};
  size_t n = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  EXPECT_EQ(std::string(buffer, n), "one\ntwo\rthree\n");
}

// Translation touches only what is written now: the CR LF already in the file does not gain a
// second CR.
TEST_F(TempRootTest, AppendKeepsEarlierContent) {
  std::string path = temp.Path("log.txt");
  ASSERT_TRUE(WriteFileBytes(path, "first\r\n"));
  FILE* f = _fsopen(path.c_str(), "a", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  fputs("second\n", f);
  fclose(f);
  EXPECT_EQ(ReadFileBytes(path), "first\r\nsecond\r\n");
}

TEST_F(TempRootTest, StreamOpenFailuresSetErrno) {
  // errno keeps its value until something sets it, so it is cleared before each open to tie the
  // code to that call.
  errno = 0;
  EXPECT_EQ(_fsopen(temp.Path("missing").c_str(), "rb", _SH_DENYNO), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(_fsopen(temp.Root().c_str(), "rb", _SH_DENYNO), nullptr);  // a directory
  EXPECT_EQ(errno, EACCES);
}

TEST_F(TempRootTest, Stat64ReportsSizesBeyondFourGiB) {
  std::string path = temp.Path("sparse.bin");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER distance;
  distance.QuadPart = (5LL << 30) + 7;
  LARGE_INTEGER position;
  ASSERT_TRUE(SetFilePointerEx(h, distance, &position, FILE_BEGIN));
  EXPECT_EQ(position.QuadPart, distance.QuadPart);
  // Moving the pointer past the end does not change the file's size; SetEndOfFile extends the file
  // to the pointer.
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(h, &high), 0x40000007u);  // 5 GiB + 7 = 1 * 4 GiB + 1 GiB + 7
  EXPECT_EQ(high, 1u);
  CloseHandle(h);
  struct _stat64 st;
  ASSERT_EQ(_stat64(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, distance.QuadPart);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_TRUE(st.st_mode & _S_IWRITE);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(_stat64(path.c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & _S_IWRITE);
  // Windows does not delete a read-only file, so the attribute comes off before the test ends.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(_stat64(temp.Root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  EXPECT_EQ(_stat64(temp.Path("missing").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(TempRootTest, FilePointerMovesInSixtyFourBits) {
  std::string path = temp.Path("f.bin");
  ASSERT_TRUE(WriteFileBytes(path, "0123456789"));
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  // The file has 10 bytes: 10 - 2 = 8, then one back from there is 7, where the read finds '7' and
  // moves the pointer on to 8.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 7u);
  char c = 0;
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(c, '7');
  // 8 - 20 lies before the start of the file, so the move is refused.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // With a high part given, the distance is high * 4 GiB + low, and the new position comes back
  // split the same way.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);  // 4 GiB + 3, past the end
  EXPECT_EQ(high, 1);
  CloseHandle(h);
}

}  // namespace
