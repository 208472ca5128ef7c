// Entry records: sanitised names, attributes by host, times, damaged local headers, the
// central directory walk.
#include "tests/zip/zip_test_support.h"

namespace zip_test {
namespace {

// Every record of an archive, by index; empty when it does not open.
std::vector<std::pair<DWORD, ArchiveEntry>> Records(const std::string& fixture) {
  std::vector<std::pair<DWORD, ArchiveEntry>> records;
  ArchiveHandle* h = OpenArchive(Fixture(fixture).c_str(), nullptr);
  EXPECT_NE(h, nullptr) << fixture;
  ArchiveEntry count{};
  GetArchiveEntry(h, -1, &count);
  for (LONG i = 0; i < count.index; ++i) {
    ArchiveEntry e{};
    DWORD code = GetArchiveEntry(h, i, &e);
    records.emplace_back(code, e);
  }
  CloseArchive(h);
  return records;
}

TEST(EntryRecordTest, NamesLeavingTheBaseAreNeutralised) {
  auto records = Records("py_traversal.zip");
  const char* expected[] = {"temp\\x.txt", "etc/x", "b", "up.txt", "y/z", "win.txt", "d/.."};
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].first, kArchiveOk) << i;
    EXPECT_STREQ(records[i].second.name, expected[i]) << i;
  }
}

struct AttributeCase {
  const char* fixture;
  LONG index;
  const char* name;
  DWORD attributes;
};

class AttributeTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeTest, MappedByHost) {
  const AttributeCase& c = GetParam();
  auto records = Records(c.fixture);
  ASSERT_LT(static_cast<size_t>(c.index), records.size());
  EXPECT_STREQ(records[c.index].second.name, c.name);
  EXPECT_EQ(records[c.index].second.attributes, c.attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, AttributeTest,
    ::testing::Values(AttributeCase{"py_modes.zip", 0, "writable.txt", FILE_ATTRIBUTE_ARCHIVE},
                      // Unix mode without owner write.
                      AttributeCase{"py_modes.zip", 1, "readonly.txt",
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
                      AttributeCase{"py_modes.zip", 2, "folder/",
                                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE},
                      // A symbolic link is an ordinary file entry.
                      AttributeCase{"py_modes.zip", 4, "link", FILE_ATTRIBUTE_ARCHIVE},
                      // MS-DOS host: the low bits as they are.
                      AttributeCase{"py_dos_host.zip", 1, "hidden.txt",
                                    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
                      // Info-ZIP on Unix, mode 444 and a directory.
                      AttributeCase{"infozip_deflated.zip", 7, "readonly.txt",
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
                      AttributeCase{"infozip_deflated.zip", 0, "dir/",
                                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE}));

struct TimeCase {
  const char* fixture;
  LONG index;
  uint64_t writeTime;
  uint64_t accessTime;
  uint64_t createTime;
};

class TimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTest, FromDosFieldsAndExtendedTimestamp) {
  const TimeCase& c = GetParam();
  auto records = Records(c.fixture);
  ASSERT_LT(static_cast<size_t>(c.index), records.size());
  const ArchiveEntry& e = records[c.index].second;
  EXPECT_EQ(Ticks(e.writeTime), c.writeTime);
  EXPECT_EQ(Ticks(e.accessTime), c.accessTime);
  EXPECT_EQ(Ticks(e.createTime), c.createTime);
}

const uint64_t kDosTime = LocalTicks(2020, 1, 2, 3, 4, 6);
const uint64_t kInfoZipTime = UnixTicks(1614834368);  // 2021-03-04 05:06:08 UTC

INSTANTIATE_TEST_SUITE_P(
    Entries, TimeTest,
    ::testing::Values(
        // No extended timestamp: the DOS time, taken as local time, everywhere.
        TimeCase{"py_small.zip", 0, kDosTime, kDosTime, kDosTime},
        // Only the modification time, and it is 0.
        TimeCase{"py_ut_mtime_zero.zip", 0, UnixTicks(0), kDosTime, kDosTime},
        TimeCase{"py_ut_all.zip", 0, UnixTicks(1000000000), UnixTicks(1100000000),
                 UnixTicks(900000000)},
        // The flags promise an access time that the field does not hold.
        TimeCase{"py_ut_all.zip", 1, UnixTicks(1200000000), kDosTime, kDosTime},
        // Likewise, with the next block following: its bytes are no access time.
        TimeCase{"py_ut_next_block.zip", 0, UnixTicks(1200000000), kDosTime, kDosTime},
        // Info-ZIP writes modification and access times; creation stays DOS.
        TimeCase{"infozip_deflated.zip", 4, kInfoZipTime, kInfoZipTime,
                 LocalTicks(2021, 3, 4, 5, 6, 8)},
        // A DOS date of 0 is no calendar date: the times are left unknown.
        TimeCase{"py_dos_date_zero.zip", 0, 0, 0, 0}));

struct DamageCase {
  const char* fixture;
  std::vector<DWORD> codes;
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, OnlyTheDamagedEntryFails) {
  const DamageCase& c = GetParam();
  auto records = Records(c.fixture);
  std::vector<DWORD> codes;
  for (auto& [code, e] : records) {
    codes.push_back(code);
    if (code != kArchiveOk) {
      EXPECT_STREQ(e.name, "");
    }
  }
  EXPECT_EQ(codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamageTest,
    ::testing::Values(DamageCase{"bad_local_signature.zip", {kArchiveBadLocalHeader, 0}},
                      // Sizes differ from the central directory, without a data descriptor.
                      DamageCase{"size_mismatch.zip", {kArchiveBadLocalHeader, 0}},
                      DamageCase{"method12.zip", {kArchiveBadLocalHeader, 0}},
                      DamageCase{"unreadable_extra.zip", {kArchiveBadExtraField, 0}},
                      // The third central header is not there.
                      DamageCase{"truncated_central_directory.zip", {0, 0, kArchiveBadLocalHeader}},
                      // Data descriptors: the local sizes are zero, the central ones count.
                      DamageCase{"infozip_streamed.zip", {0, 0, 0, 0}}));

TEST(EntryRecordTest, EarlierIndexRestartsTheWalkAndTheCacheServesRepeats) {
  ArchiveHandle* h = OpenArchive(Fixture("infozip_deflated.zip").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ArchiveEntry e{};
  const std::pair<LONG, const char*> order[] = {{3, "dir/sub/zeros.txt"},
                                                {3, "dir/sub/zeros.txt"},
                                                {1, "dir/sub/"},
                                                {7, "readonly.txt"},
                                                {0, "dir/"}};
  for (auto [index, name] : order) {
    ASSERT_EQ(GetArchiveEntry(h, index, &e), kArchiveOk) << index;
    EXPECT_EQ(e.index, index);
    EXPECT_STREQ(e.name, name);
  }
  CloseArchive(h);
}

TEST(EntryRecordTest, SizesComeFromTheCentralDirectory) {
  auto records = Records("infozip_stored.zip");
  ASSERT_GE(records.size(), 5u);
  EXPECT_STREQ(records[3].second.name, "dir/sub/zeros.txt");
  EXPECT_EQ(records[3].second.uncompressedSize, 70000u);
  EXPECT_EQ(records[3].second.compressedSize, 70000u);
}

}  // namespace
}  // namespace zip_test
