// The shlwapi path strings that directory creation walks with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32.h"

namespace {

TEST(PathIsRootA, KnowsDriveRootsAndTheBackslash) {
  const struct {
    const char* path;
    bool root;
  } cases[] = {{"C:\\", true},     {"\\", true},          {"C:\\a", false},
               {"a", false},       {"", false},           {"\\\\server\\share", true},
               {"C:\\a\\", false}, {"\\work\\app", false}};
  for (const auto& c : cases)
    EXPECT_EQ(PathIsRootA(c.path) != FALSE, c.root) << '"' << c.path << '"';
}

TEST(PathRemoveBackslashA, RemovesOneTrailingBackslashExceptFromARoot) {
  const struct {
    const char* path;
    const char* after;
  } cases[] = {{"C:\\a\\b\\", "C:\\a\\b"}, {"C:\\a", "C:\\a"}, {"C:\\", "C:\\"}, {"a\\", "a"}};
  for (const auto& c : cases) {
    char buffer[MAX_PATH];
    std::strcpy(buffer, c.path);
    PathRemoveBackslashA(buffer);
    EXPECT_STREQ(buffer, c.after) << c.path;
  }
}

TEST(PathRemoveFileSpecA, LeavesTheParent) {
  const struct {
    const char* path;
    const char* after;
    bool changed;
  } cases[] = {
      {"C:\\a\\b", "C:\\a", true},
      {"C:\\a", "C:\\", true},
      {"C:\\", "C:\\", false},
      {"\\work\\app", "\\work", true},
      {"\\work", "\\", true},
      {"a\\b", "a", true},
      {"a", "", true},
      {"", "", false},
      {"C:\\a\\b\\", "C:\\a\\b", true},
  };
  for (const auto& c : cases) {
    char buffer[MAX_PATH];
    std::strcpy(buffer, c.path);
    EXPECT_EQ(PathRemoveFileSpecA(buffer) != FALSE, c.changed) << '"' << c.path << '"';
    EXPECT_STREQ(buffer, c.after) << '"' << c.path << '"';
  }
}

}  // namespace
