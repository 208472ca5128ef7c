// Opening archives: where the end record may lie, what it must say, and handle checks.
#include "tests/zip/zip_test_support.h"

namespace zip_test {
namespace {

struct OpenCase {
  const char* fixture;
  bool opens;
  LONG count;
};

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, OpensAndCounts) {
  const OpenCase& c = GetParam();
  ArchiveHandle* h = OpenArchive(Fixture(c.fixture).c_str(), nullptr);
  EXPECT_EQ(h != nullptr, c.opens);
  ArchiveEntry e{};
  if (c.opens) {
    e.attributes = 77;
    e.compressedSize = 5;
    e.writeTime = e.accessTime = e.createTime = FILETIME{1, 2};
  }
  EXPECT_EQ(GetArchiveEntry(h, -1, &e), c.opens ? kArchiveOk : kArchiveBadIndex);
  EXPECT_EQ(e.index, c.count);
  EXPECT_STREQ(e.name, "");
  EXPECT_EQ(e.uncompressedSize, 0u);
  EXPECT_EQ(e.compressedSize, 0u);
  EXPECT_EQ(e.attributes, 0u);
  EXPECT_EQ(Ticks(e.writeTime) | Ticks(e.accessTime) | Ticks(e.createTime), 0u);
  EXPECT_EQ(CloseArchive(h), c.opens ? kArchiveOk : kArchiveBadIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, OpenTest,
    ::testing::Values(
        OpenCase{"py_empty.zip", true, 0}, OpenCase{"py_small.zip", true, 2},
        OpenCase{"py_comment.zip", true, 2}, OpenCase{"py_prefixed.zip", true, 2},
        OpenCase{"infozip_deflated.zip", true, 8},
        // The end record lies further than 65,535 bytes from the end.
        OpenCase{"py_trailing_data.zip", false, 0}, OpenCase{"end_record_disk1.zip", false, 0},
        OpenCase{"entries_differ.zip", false, 0}, OpenCase{"missing.zip", false, 0},
        // Zip64: more entries than the 16-bit count holds, Zip64 records written
        // by Info-ZIP (offset marker and locator), a locator alone.
        OpenCase{"py_65537_entries.zip", false, 0}, OpenCase{"infozip_zip64.zip", false, 0},
        OpenCase{"zip64_locator.zip", false, 0},
        // 65,535 still fits the classic count.
        OpenCase{"py_65535_entries.zip", true, 65535},
        // Entries that share bytes: three central records on one local
        // header, a local header inside another entry's data; a local header
        // naming another entry than its central record.
        OpenCase{"overlap_shared_local.zip", false, 0}, OpenCase{"overlap_nested.zip", false, 0},
        OpenCase{"local_name_differs.zip", false, 0},
        // Not an archive at all.
        OpenCase{"stamp", false, 0}));

TEST(OpenTest, DataBeforeTheArchiveShiftsEveryPosition) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("py_prefixed.zip"), dir.Str());
  ASSERT_TRUE(x.opened);
  EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0}));
  EXPECT_EQ(Tree(dir.Path()), Tree(Fixture("py_small.expected")));
}

TEST(OpenTest, ArchiveStaysLockedAgainstWritersWhileOpen) {
  ArchiveHandle* h = OpenArchive(Fixture("py_small.zip").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  HANDLE writer = CreateFileA(Fixture("py_small.zip").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(CloseArchive(h), kArchiveOk);
}

TEST(OpenTest, ArchiveHeldByAnExclusiveWriterDoesNotOpen) {
  ScratchDir dir;
  std::string copy = (dir.Path() / "copy.zip").string();
  fs::copy_file(Fixture("py_small.zip"), copy);
  HANDLE writer = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenArchive(copy.c_str(), nullptr), nullptr);
  CloseHandle(writer);
}

TEST(HandleTest, NullHandleIsRefusedAndLeavesACountOfZero) {
  ArchiveEntry e{};
  e.index = 5;
  e.name[0] = 'x';
  e.name[1] = '\0';
  e.uncompressedSize = 9;
  e.compressedSize = 8;
  e.attributes = 7;
  EXPECT_EQ(GetArchiveEntry(nullptr, -1, &e), kArchiveBadIndex);
  EXPECT_EQ(e.index, 0);
  EXPECT_STREQ(e.name, "");
  EXPECT_EQ(e.uncompressedSize, 0u);
  // Fields other than the three above are left as they were.
  EXPECT_EQ(e.compressedSize, 8u);
  EXPECT_EQ(e.attributes, 7u);
  EXPECT_EQ(SetArchiveBaseDir(nullptr, "x"), kArchiveBadIndex);
  EXPECT_EQ(ExtractArchiveEntry(nullptr, 0, "x"), kArchiveBadIndex);
  EXPECT_EQ(CloseArchive(nullptr), kArchiveBadIndex);
}

TEST(HandleTest, HandleOfAnotherKindIsRefused) {
  ArchiveHandle other{2, nullptr};
  ArchiveEntry e{};
  EXPECT_EQ(SetArchiveBaseDir(&other, "x"), kArchiveNotReader);
  EXPECT_EQ(GetArchiveEntry(&other, 0, &e), kArchiveNotReader);
  EXPECT_EQ(ExtractArchiveEntry(&other, 0, "x"), kArchiveNotReader);
  EXPECT_EQ(CloseArchive(&other), kArchiveNotReader);
}

TEST(HandleTest, IndexOutOfRange) {
  ArchiveHandle* h = OpenArchive(Fixture("py_small.zip").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ArchiveEntry e{};
  for (LONG index : {-2, 2, 1000}) {
    EXPECT_EQ(GetArchiveEntry(h, index, &e), kArchiveBadIndex) << index;
    EXPECT_EQ(ExtractArchiveEntry(h, index, "x"), kArchiveBadIndex) << index;
  }
  EXPECT_EQ(ExtractArchiveEntry(h, -1, "x"), kArchiveBadIndex);
  CloseArchive(h);
}

}  // namespace
}  // namespace zip_test
