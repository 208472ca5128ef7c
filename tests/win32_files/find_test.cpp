// FindFirstFileA/FindNextFileA as the updater uses them: "dir//*", "dir//*.*", plain names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::TempRootTest;
using test_support::WriteFileBytes;

std::vector<std::string> List(const std::string& pattern, DWORD* error = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (error) *error = find == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  return names;
}

class FindTest : public TempRootTest {
 protected:
  void SetUp() override {
    dir = temp.Path("tree");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(dir + "\\a.txt", "12345"));
    ASSERT_TRUE(WriteFileBytes(dir + "\\B.TXT", ""));
    ASSERT_TRUE(WriteFileBytes(dir + "\\noext", ""));
  }
  std::string dir;
};

struct PatternCase {
  const char* name;
  const char* suffix;
  std::vector<std::string> expected;
};

class FindPattern : public FindTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(FindPattern, ListsWhatThePatternMatches) {
  std::vector<std::string> names = List(dir + GetParam().suffix);
  EXPECT_EQ(names, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindPattern,
    ::testing::Values(
        PatternCase{"DoubleSlashStar", "//*", {".", "..", "a.txt", "B.TXT", "noext", "sub"}},
        PatternCase{
            "DoubleSlashStarDotStar", "//*.*", {".", "..", "a.txt", "B.TXT", "noext", "sub"}},
        PatternCase{"BackslashStar", "\\*", {".", "..", "a.txt", "B.TXT", "noext", "sub"}},
        PatternCase{"ExtensionAnyCase", "\\*.txt", {"a.txt", "B.TXT"}},
        PatternCase{"QuestionMark", "\\?.TXT", {"a.txt", "B.TXT"}},
        PatternCase{"PlainName", "\\a.txt", {"a.txt"}},
        PatternCase{"PlainDirectory", "\\sub", {"sub"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindTest, EmptyDirectoryListsDotAndDotDot) {
  EXPECT_EQ(List(dir + "\\sub//*"), (std::vector<std::string>{".", ".."}));
}

TEST_F(FindTest, EntriesCarryAttributesAndSize) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\a.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  find = FindFirstFileA((dir + "\\sub").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
}

TEST_F(FindTest, MissingThingsFailWithTheirErrors) {
  DWORD error = 0;
  EXPECT_TRUE(List(dir + "\\nothere//*", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(List(dir + "\\*.dll", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(List(dir + "\\missing.txt", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A file is not searched inside.
  EXPECT_TRUE(List(dir + "\\a.txt//*", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_NAME));
}

}  // namespace
