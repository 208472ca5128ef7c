// Texts cut to fixed buffers end on a character boundary, in GBK and in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "updater/util/text_fit.h"

namespace {

TEST(FitCharacters, CutsOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    size_t limit;
    UINT codePage;
    size_t fits;
  } cases[] = {
      {"abc", 5, 936, 3},
      {"abc", 2, 936, 2},
      // 版本 in GBK: B0 E6 B1 BE. The limit falls inside the second character.
      {"a\xb0\xe6\xb1\xbe", 4, 936, 3},
      {"a\xb0\xe6\xb1\xbe", 3, 936, 3},
      {"a\xb0\xe6\xb1\xbe", 2, 936, 1},
      // 淺 (9C 5C): its trail byte looks like a backslash and is part of it.
      {"\x9c\\\x9c\\", 3, 936, 2},
      // A trail byte in the lead range is taken as part of its character, not as a lead.
      {"\xb0\xb0\xb0\xb0x", 3, 936, 2},
      {"\xb0\xb0\xb0\xb0x", 4, 936, 4},
      // Single-byte code page: any byte boundary.
      {"a\xb0\xe6\xb1\xbe", 2, 1252, 2},
      // 版本 in UTF-8: E7 89 88 E6 9C AC.
      {"a\xe7\x89\x88\xe6\x9c\xac", 6, CP_UTF8, 4},
      {"a\xe7\x89\x88\xe6\x9c\xac", 4, CP_UTF8, 4},
      {"a\xe7\x89\x88\xe6\x9c\xac", 3, CP_UTF8, 1},
      {"a\xe7\x89\x88\xe6\x9c\xac", 7, CP_UTF8, 7},
      {"\xf0\x9f\x98\x80x", 3, CP_UTF8, 0},
      {"", 0, CP_UTF8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitCharacters(c.text.data(), c.text.size(), c.limit, c.codePage), c.fits)
        << c.text << " limit " << c.limit << " code page " << c.codePage;
  }
}

// The 128-byte text of the version line, with a version too long for it: the cut keeps whole
// characters of the ANSI code page (UTF-8 here, GBK on Windows).
TEST(FormatFitted, LongTextIsCutOnACharacterBoundary) {
  EXPECT_EQ(FormatFitted<16>("%d %s", 42, "%"), "42 %");
  if (GetACP() != CP_UTF8 && !IsDBCSLeadByteEx(GetACP(), 0xB0))
    GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no multi-byte characters";
  const std::string version(60, 'x');
  const std::string chinese =
      "版本版本版本版本版本版本版本版本版本版本版本版本版本版本版本版本版本版本";
  const std::string text = FormatFitted<128>("%s %s", version.c_str(), chinese.c_str());
  ASSERT_LE(text.size(), 127u);
  const std::string whole = version + " " + chinese;
  EXPECT_EQ(text, whole.substr(0, text.size()));
  // The cut leaves less than one character of room.
  const size_t character = GetACP() == CP_UTF8 ? 3 : 2;
  EXPECT_GT(text.size() + character, 127u);
  EXPECT_EQ((text.size() - version.size() - 1) % character, 0u);
}

}  // namespace
