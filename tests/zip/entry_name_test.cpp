// Name sanitising and cutting, in a single-byte and a double-byte code page.
#include <gtest/gtest.h>

#include <string>

#include "updater/zip/crc32.h"
#include "updater/zip/device_names.h"
#include "updater/zip/entry_name.h"

#include <zlib.h>

namespace {

constexpr UINT kUtf8 = 65001;  // no double-byte characters
constexpr UINT kGbk = 936;

struct NameCase {
  std::string stored;
  UINT codePage;
  std::string name;
};

class SanitiseTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitiseTest, GivesTheSafeName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(SanitiseEntryName(c.stored.data(), c.stored.size(), c.codePage), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SanitiseTest,
    ::testing::Values(
        NameCase{"C:\\temp\\x.txt", kUtf8, "temp\\x.txt"}, NameCase{"/etc/x", kUtf8, "etc/x"},
        NameCase{"x/../y/z", kUtf8, "y/z"}, NameCase{"a/../../b", kUtf8, "b"},
        NameCase{"../up.txt", kUtf8, "up.txt"}, NameCase{"..\\..\\up.txt", kUtf8, "up.txt"},
        NameCase{"\\\\server\\share\\f", kUtf8, "server\\share\\f"}, NameCase{"C:D:/x", kUtf8, "x"},
        NameCase{"a/..\\b\\../c", kUtf8, "c"},
        NameCase{"dir/sub/file.txt", kUtf8, "dir/sub/file.txt"}, NameCase{"", kUtf8, ""},
        NameCase{"..", kUtf8, ".."}, NameCase{"a/b/..", kUtf8, "a/b/.."},
        // The stored name ends at a NUL.
        NameCase{std::string("ok.txt\0/../../x", 15), kUtf8, "ok.txt"},
        // In GBK 0x81 0x5C is one character: its trail byte is no separator.
        NameCase{"\x81\\..\\b", kGbk, "\x81\\..\\b"}, NameCase{"\x81\\..\\b", kUtf8, "b"},
        NameCase{"\x81\x40/../b", kGbk, "b"},
        // Cut to 259 bytes, never inside a double-byte character.
        NameCase{std::string(300, 'n'), kUtf8, std::string(259, 'n')},
        NameCase{std::string(258, 'n') + "\x81\x40", kGbk, std::string(258, 'n')},
        NameCase{std::string(258, 'n') + "\x81\x40", kUtf8, std::string(258, 'n') + "\x81"},
        NameCase{"/" + std::string(300, 'n'), kUtf8, std::string(259, 'n')}));

TEST(SanitiseTest, ManyParentComponentsInALongName) {
  std::string stored;
  for (int i = 0; i < 16000; ++i) stored += "a/../";
  stored += "end";
  EXPECT_EQ(SanitiseEntryName(stored.data(), stored.size(), kGbk), "end");
}

// Where extraction splits a target into directories and a file, and which components it
// checks: 琝 (GBK AC 5C) and 淺 (9C 5C) end in a byte that has the value of a backslash.
struct SeparatorCase {
  std::string path;
  UINT codePage;
  std::vector<size_t> separators;
  bool namesDevice;
};

void PrintTo(const SeparatorCase& c, std::ostream* os) {
  for (unsigned char b : c.path) {
    if (b >= 0x20 && b < 0x7F) {
      *os << b;
    } else {
      *os << "\\x" << std::hex << int{b} << std::dec;
    }
  }
  *os << " in " << c.codePage;
}

class SeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorTest, OnlyWholeCharactersSeparate) {
  const SeparatorCase& c = GetParam();
  EXPECT_EQ(SeparatorPositions(c.path, c.codePage), c.separators);
  EXPECT_EQ(NamesDevice(c.path, c.codePage), c.namesDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SeparatorTest,
    ::testing::Values(SeparatorCase{"a\\b/c", kGbk, {1, 3}, false},
                      SeparatorCase{"\xac\\.txt", kGbk, {}, false},  // 琝.txt
                      SeparatorCase{"\xac\\.txt", kUtf8, {1}, false},
                      SeparatorCase{"\x9c\\/a.txt", kGbk, {2}, false},  // 淺/a.txt
                      SeparatorCase{"\x9c\\/a.txt", kUtf8, {1, 2}, false},
                      // A base directory ending in 淺 ends in no separator.
                      SeparatorCase{"C:\\app\\\x9c\\", kGbk, {2, 6}, false},
                      SeparatorCase{"\x81\x40\\b", kGbk, {2}, false},
                      // A lead byte at the end stands alone.
                      SeparatorCase{"a\x81", kGbk, {}, false},
                      // 琝con.txt is one file name; split after AC it would name a device.
                      SeparatorCase{"\xac\\con.txt", kGbk, {}, false},
                      SeparatorCase{"\xac\\con.txt", kUtf8, {1}, true},
                      SeparatorCase{"dir\\con.txt", kGbk, {3}, true}));

TEST(Crc32Test, MatchesTheStandardCheckValueAndZlib) {
  const char* check = "123456789";
  EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 7919) >> 3);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t split : {0, 1, 7, 8, 9, 500, 999, 1000}) {
    uint32_t ours = Crc32Update(Crc32Update(0, p, split), p + split, data.size() - split);
    EXPECT_EQ(ours, crc32(0, p, static_cast<uInt>(data.size()))) << split;
  }
}

// Every length and alignment around the block sizes of the wide path.
TEST(Crc32Test, AgreesWithZlibForEveryLengthAndOffset) {
  std::string data(70000, '\0');
  uint32_t seed = 12345;
  for (char& c : data) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 24);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length <= 300; ++length) {
      ASSERT_EQ(Crc32Update(0x9E3779B9u, p + offset, length),
                crc32(0x9E3779B9u, p + offset, static_cast<uInt>(length)))
          << offset << " " << length;
    }
  }
  EXPECT_EQ(Crc32Update(0, p, data.size()), crc32(0, p, static_cast<uInt>(data.size())));
}

}  // namespace
