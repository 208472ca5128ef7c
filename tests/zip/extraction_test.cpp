// Extraction: results compared with what Info-ZIP unzip and Python's zipfile extract, the
// late failures, and that nothing ever lands outside the base directory.
#include <cctype>
#include <set>
#include <utility>

#include "tests/support/temp_root.h"
#include "tests/zip/zip_test_support.h"

namespace zip_test {
namespace {

// Reads the permission bits of a tree unpacked by the peer tool. On Windows the standard library
// derives the write bits from the read-only attribute, so this can be compared with
// FILE_ATTRIBUTE_READONLY on the extracted file.
bool OwnerWritable(const fs::path& p) {
  return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
}

struct ToolCase {
  const char* archive;
  const char* expected;  // what the peer tool extracted from it
  // Set for the encrypted archives; nullptr for the others in the table.
  const char* password;
  bool toolKeepsModesAndTimes;  // unzip applies them, zipfile does not
};

class SameAsToolTest : public ::testing::TestWithParam<ToolCase> {};

// Checks an extraction in two stages: names and bytes for each archive, then, where the tool
// applied them, the read-only attribute and write time of each regular file. The early return
// keeps the second stage away from trees whose modes and times say nothing about the archive.
TEST_P(SameAsToolTest, TreeBytesAttributesAndTimes) {
  const ToolCase& c = GetParam();
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture(c.archive), dir.Str(), c.password);
  ASSERT_TRUE(x.opened);
  for (LONG i = 0; i < x.count; ++i) {
    EXPECT_EQ(x.get[i], kArchiveOk) << x.entries[i].name;
    EXPECT_EQ(x.extract[i], kArchiveOk) << x.entries[i].name;
  }
  EXPECT_EQ(x.close, kArchiveOk);
  fs::path expected = Fixture(c.expected);
  EXPECT_EQ(Tree(dir.Path()), Tree(expected));
  if (!c.toolKeepsModesAndTimes) return;
  // Walks the tool's tree and maps each path into the scratch directory. The tree comparison above
  // does not stop the test when it fails, so a file may still be absent here.
  for (auto& f : fs::recursive_directory_iterator(expected)) {
    if (!f.is_regular_file()) continue;
    fs::path ours = dir.Path() / fs::relative(f.path(), expected);
    DWORD attributes = GetFileAttributesA(ours.string().c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without this check a missing file would pass
    // for a read-only one in the next comparison.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << ours;
    // Both sides mean "writable". For mode 444 the owner write bit is clear, so the right side is
    // false, and the left side is false only if the read-only attribute is set.
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) == 0, OwnerWritable(f.path())) << ours;
    EXPECT_EQ(WriteTicks(ours), WriteTicks(f.path())) << ours;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, SameAsToolTest,
    ::testing::Values(ToolCase{"infozip_deflated.zip", "infozip_deflated.expected", nullptr, true},
                      ToolCase{"infozip_stored.zip", "infozip_stored.expected", nullptr, true},
                      ToolCase{"infozip_encrypted.zip", "infozip_encrypted.expected", "secret",
                               true},
                      ToolCase{"infozip_streamed.zip", "infozip_streamed.expected", nullptr, true},
                      // Data descriptors: the check byte is the high byte of the DOS time.
                      ToolCase{"infozip_streamed_encrypted.zip",
                               "infozip_streamed_encrypted.expected", "secret", true},
                      ToolCase{"py_small.zip", "py_small.expected", nullptr, false},
                      // The symbolic link comes out as a plain file holding the link text.
                      ToolCase{"py_modes.zip", "py_modes.expected", nullptr, false}));

// The link text points two levels above the file, so a real link here would give later writes a
// way out of the base directory. fs::is_symlink looks at the entry itself and does not follow it.
TEST(ExtractionTest, SymbolicLinkEntryIsAPlainFile) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("py_modes.zip"), dir.Str());
  ASSERT_EQ(x.count, 5);
  EXPECT_EQ(x.extract[4], kArchiveOk);
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "link"));
  EXPECT_EQ(ReadAll(dir.Path() / "link"), "../../outside.txt");
}

struct PasswordCase {
  const char* password;
};

class WrongPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

// Each entry that holds data must fail on its own, while entries without data still succeed. The
// result is therefore judged entry by entry and not for the archive as a whole.
TEST_P(WrongPasswordTest, FailsAndLeavesNothing) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("infozip_encrypted.zip"), dir.Str(), GetParam().password);
  ASSERT_EQ(x.count, 6);
  for (LONG i = 0; i < x.count; ++i) {
    std::string name = x.entries[i].name;
    if (x.entries[i].uncompressedSize == 0) {
      EXPECT_EQ(x.extract[i], kArchiveOk) << name;  // nothing to decrypt, nothing to check
      continue;
    }
    // The one-byte check lets a wrong password through once in 256; the data then fails.
    EXPECT_TRUE(x.extract[i] == kArchiveBadPassword || x.extract[i] == kArchiveDataFailed)
        << name << " " << x.extract[i];
    if (name.back() != '/') {
      EXPECT_FALSE(Exists(dir.Path() / name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Passwords, WrongPasswordTest,
                         ::testing::Values(PasswordCase{nullptr}, PasswordCase{"wrong"},
                                           PasswordCase{""}));

// An entry that fails once its data is being written never replaces the file it was meant to
// replace, and leaves nothing of its own behind.
struct LateFailureCase {
  const char* fixture;
  // Position of the entry that must fail; also the index into the get, extract and entries lists
  // of the Extraction.
  LONG index;
  DWORD code;
};

class LateFailureTest : public ::testing::TestWithParam<LateFailureCase> {};

// Runs each fault twice, first into an empty directory and then over a populated one. The second
// round also repeats the extraction in place, where the promise is weaker: the code and the set of
// names hold, but not the old content.
TEST_P(LateFailureTest, EarlierFileStaysWhole) {
  const LateFailureCase& c = GetParam();
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "into an empty directory");
    ScratchDir dir;
    std::map<std::string, std::string> before;
    if (earlier) {
      // The first extraction supplies the good entries and their directories. The failing entry is
      // missing from that tree, so its earlier file is added to the map and then written out below
      // with content the archive does not hold.
      Extraction names = ExtractAll(Fixture(c.fixture), dir.Str());
      ASSERT_LT(c.index, names.count);
      for (auto& entry : Tree(dir.Path())) before[entry.first] = entry.second;
      before[names.entries[c.index].name] = "the installed bytes\n";
      for (auto& [name, content] : before) {
        // Good entries get back the bytes they already have, so the later comparison can differ
        // only through the failing entry. A name that is a directory leaves the stream unopened
        // and changes nothing.
        std::ofstream(dir.Path() / name, std::ios::binary | std::ios::trunc) << content;
      }
    }
    Extraction x = ExtractAll(Fixture(c.fixture), dir.Str());
    ASSERT_LT(c.index, x.count);
    // The record itself reads without error; the fault shows only when the entry's data is
    // processed. This is what separates these cases from those of EarlyFailureTest.
    EXPECT_EQ(x.get[c.index], kArchiveOk);
    EXPECT_EQ(x.extract[c.index], c.code);
    std::map<std::string, std::string> after = Tree(dir.Path());
    if (earlier) {
      // Equality of the whole maps covers three things at once: the earlier file keeps its bytes,
      // the good entries are unchanged, and no temporary file remains under another name.
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after.count(x.entries[c.index].name), 0u);
    }
    if (!earlier) continue;
    // Overwritten in place, the file is left as far as the entry got (its caller keeps a copy),
    // with the same code and nothing beside it.
    Extraction inPlace = ExtractAll(Fixture(c.fixture), dir.Str(), nullptr, true);
    EXPECT_EQ(inPlace.extract[c.index], c.code);
    std::map<std::string, std::string> overwritten = Tree(dir.Path());
    // Equal size together with the presence of each earlier name proves that the two sets of names
    // are the same. Contents are not compared, because the failing entry may have overwritten part
    // of its file.
    EXPECT_EQ(overwritten.size(), before.size());
    for (auto& entry : before) EXPECT_EQ(overwritten.count(entry.first), 1u) << entry.first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LateFailureTest,
    ::testing::Values(
        // The whole entry has been produced when the CRC-32 is found wrong.
        LateFailureCase{"crc_mismatch.zip", 0, kArchiveDataFailed},
        // Stored data shorter than its size: the failure comes without waiting.
        LateFailureCase{"stored_short.zip", 0, kArchiveDataFailed},
        // A deflate stream that ends before the recorded size is no success either.
        LateFailureCase{"deflate_ends_early.zip", 0, kArchiveDataFailed},
        LateFailureCase{"infozip_encrypted.zip", 2, kArchiveBadPassword}));

// Overwriting in place gives what writing beside and swapping in gives: the same bytes, longer
// and shorter than the files before, attributes and times.
class InPlaceTest : public ::testing::TestWithParam<const char*> {};

// Both directories are prepared in the same way and then extracted again, one by swapping in and
// one in place. Any difference between the two trees afterwards comes from the way of writing.
TEST_P(InPlaceTest, SameTreeAttributesAndTimesAsSwappingIn) {
  const std::string archive = Fixture(GetParam());
  ScratchDir swapped, overwritten;
  for (ScratchDir* dir : {&swapped, &overwritten}) {
    Extraction first = ExtractAll(archive, dir->Str());
    ASSERT_TRUE(first.opened);
    for (LONG i = 0; i < first.count; ++i) {
      fs::path file = dir->Path() / first.entries[i].name;
      if (first.extract[i] != kArchiveOk || !fs::is_regular_file(file)) continue;
      // Clears the read-only attribute that the first extraction may have set. Otherwise the
      // stream below could not open the file, and the second extraction would refuse it, as
      // ReadOnlyFileIsNotOverwritten shows.
      SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_NORMAL);
      // Entries with an odd index get 3 bytes and those with an even index 70000, so the second
      // run meets files both shorter and longer than its data. A longer file shows whether
      // in-place writing cuts off the old tail: 12 new bytes over 70000 must leave 12.
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          << std::string(i % 2 ? 3 : 70000, 'o');
    }
  }
  Extraction a = ExtractAll(archive, swapped.Str());
  Extraction b = ExtractAll(archive, overwritten.Str(), nullptr, true);
  // The codes are compared with each other and not with success, so an entry that fails must fail
  // alike in both modes.
  EXPECT_EQ(a.extract, b.extract);
  EXPECT_EQ(Tree(swapped.Path()), Tree(overwritten.Path()));
  for (auto& f : fs::recursive_directory_iterator(swapped.Path())) {
    if (!f.is_regular_file()) continue;
    fs::path other = overwritten.Path() / fs::relative(f.path(), swapped.Path());
    EXPECT_EQ(GetFileAttributesA(f.path().string().c_str()),
              GetFileAttributesA(other.string().c_str()))
        << other;
    EXPECT_EQ(WriteTicks(f.path()), WriteTicks(other)) << other;
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, InPlaceTest,
                         ::testing::Values("infozip_deflated.zip", "infozip_stored.zip",
                                           "infozip_streamed.zip", "py_modes.zip",
                                           "py_dos_host.zip", "py_small.zip"));

// A file with a second name (a hard link, perhaps outside the installation) is never written
// where it lies, in place or not: a new file takes this name, and the other name keeps its bytes.
TEST(ExtractionTest, NoWriteReachesASecondNameOfTheFile) {
  // The expected bytes come from the tool's tree, not from the archive under test.
  const std::string expected = ReadAll(fs::path(Fixture("py_small.expected")) / "b.txt");
  for (bool inPlace : {false, true}) {
    ScratchDir dir;
    std::ofstream(dir.Path() / "b.txt", std::ios::binary) << "installed\n";
    std::error_code ec;
    // The overload with an error code does not throw, so a file system without hard links leads to
    // the skip below and not to a failure.
    fs::create_hard_link(dir.Path() / "b.txt", dir.Path() / "twin", ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    Extraction x = ExtractAll(Fixture("py_small.zip"), dir.Str(), nullptr, inPlace);
    EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0}));
    EXPECT_EQ(ReadAll(dir.Path() / "b.txt"), expected);
    // Both names shared one file before the extraction. If "twin" still reads "installed" while
    // b.txt has the new bytes, the link was broken and not written through.
    EXPECT_EQ(ReadAll(dir.Path() / "twin"), "installed\n");
  }
}

// Entry 0 fails its CRC-32 check, and entry 1 is then extracted in the same pass. One damaged
// entry must not spoil the ones after it.
TEST(ExtractionTest, CrcMismatchLeavesTheOtherEntriesAlone) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("crc_mismatch.zip"), dir.Str());
  ASSERT_EQ(x.count, 2);
  EXPECT_EQ(x.extract[1], kArchiveOk);
  EXPECT_EQ(ReadAll(dir.Path() / "b.txt"), "stored text\n");
}

struct EarlyFailureCase {
  const char* fixture;
  DWORD code;
};

class EarlyFailureTest : public ::testing::TestWithParam<EarlyFailureCase> {};

// The four fixtures and their codes for entry 0 match those in DamageTest, which reads the records
// only. Here the same fault must also stop extraction before a file or directory appears, so the
// tree holds b.txt and nothing else, not even an empty file.
TEST_P(EarlyFailureTest, NothingIsCreated) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture(GetParam().fixture), dir.Str());
  ASSERT_EQ(x.count, 2);
  EXPECT_EQ(x.extract[0], GetParam().code);
  EXPECT_EQ(x.extract[1], kArchiveOk);
  EXPECT_EQ(Tree(dir.Path()), (std::map<std::string, std::string>{{"b.txt", "stored text\n"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EarlyFailureTest,
    ::testing::Values(EarlyFailureCase{"bad_local_signature.zip", kArchiveBadLocalHeader},
                      EarlyFailureCase{"size_mismatch.zip", kArchiveBadLocalHeader},
                      EarlyFailureCase{"method12.zip", kArchiveBadLocalHeader},
                      EarlyFailureCase{"unreadable_extra.zip", kArchiveBadExtraField}));

// The base lies one level inside the scratch directory, so a name that climbs out by one level
// lands where the last check can see it.
TEST(ExtractionTest, TraversalNamesStayUnderTheBase) {
  ScratchDir scratch;
  fs::path base = scratch.Path() / "inst";
  fs::create_directory(base);
  Extraction x = ExtractAll(Fixture("py_traversal.zip"), base.string());
  ASSERT_EQ(x.count, 7);
  // The seventh name stays "d/.." after sanitising, because a parent component is resolved only
  // when a separator follows it. As a target it names a directory, so creating the file fails.
  EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0, 0, 0, 0, 0, kArchiveCreateFailed}));
  EXPECT_EQ(ReadAll(base / "temp" / "x.txt"), "drive\n");
  EXPECT_EQ(ReadAll(base / "etc" / "x"), "root\n");
  EXPECT_EQ(ReadAll(base / "b"), "parent\n");
  EXPECT_EQ(ReadAll(base / "up.txt"), "up\n");
  EXPECT_EQ(ReadAll(base / "y" / "z"), "inner parent\n");
  EXPECT_EQ(ReadAll(base / "win.txt"), "backslashes\n");
  // Nothing beside the base directory.
  EXPECT_EQ(Tree(scratch.Path()).count("inst"), 1u);
  // rfind with position 0 tests only the start of the string, which makes it a prefix check: each
  // path found must begin with "inst".
  for (auto& [path, content] : Tree(scratch.Path())) EXPECT_EQ(path.rfind("inst", 0), 0u) << path;
}

TEST(ExtractionTest, MissingBaseIsCreatedButOnlyItsLastLevel) {
  ScratchDir scratch;
  Extraction x = ExtractAll(Fixture("py_small.zip"), (scratch.Path() / "new").string());
  EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0}));
  EXPECT_EQ(Tree(scratch.Path() / "new"), Tree(Fixture("py_small.expected")));

  // Two levels are missing here, so creating "such" fails for want of "no". Both entries report
  // the failure, and the missing parent is not created on the way.
  x = ExtractAll(Fixture("py_small.zip"), (scratch.Path() / "no" / "such").string());
  EXPECT_EQ(x.extract, (std::vector<DWORD>{kArchiveCreateFailed, kArchiveCreateFailed}));
  EXPECT_FALSE(Exists(scratch.Path() / "no"));
}

// A base that already ends in either separator must give the same tree as one without.
TEST(ExtractionTest, BaseGivenWithBackslashOrSlashIsKept) {
  for (const char* sep : {"\\", "/"}) {
    ScratchDir scratch;
    Extraction x = ExtractAll(Fixture("py_small.zip"), scratch.Str() + sep);
    EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0})) << sep;
    EXPECT_EQ(Tree(scratch.Path()), Tree(Fixture("py_small.expected"))) << sep;
  }
}

// The first extraction makes readonly.txt read-only, and the second then meets it as an existing
// file. Only that entry is refused; the other four are replaced as usual.
TEST(ExtractionTest, ReadOnlyFileIsNotOverwritten) {
  ScratchDir dir;
  Extraction first = ExtractAll(Fixture("py_modes.zip"), dir.Str());
  ASSERT_EQ(first.count, 5);
  EXPECT_EQ(first.extract[1], kArchiveOk);
  DWORD attributes = GetFileAttributesA((dir.Path() / "readonly.txt").string().c_str());
  // Masked to the two bits of interest, since the file system may set others of its own.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  Extraction second = ExtractAll(Fixture("py_modes.zip"), dir.Str());
  EXPECT_EQ(second.extract, (std::vector<DWORD>{0, kArchiveCreateFailed, 0, 0, 0}));
  EXPECT_EQ(ReadAll(dir.Path() / "readonly.txt"), "read only\n");
}

// A file open elsewhere without delete sharing cannot be replaced; it keeps its bytes, and the
// entry's data does not stay beside it.
TEST(ExtractionTest, FileHeldOpenIsNotReplaced) {
  ScratchDir dir;
  std::ofstream(dir.Path() / "b.txt", std::ios::binary) << "held\n";
  // Opened without FILE_SHARE_DELETE: others may read and write the file, but replacing or
  // renaming it needs delete access, which is denied while this handle is open.
  HANDLE held = CreateFileA((dir.Path() / "b.txt").string().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Extraction x = ExtractAll(Fixture("py_small.zip"), dir.Str());
  // Closed before the assertions, so that a failing one cannot leave the file locked while the
  // scratch directory is being cleaned up.
  CloseHandle(held);
  ASSERT_EQ(x.count, 2);
  EXPECT_EQ(x.extract[1], kArchiveCreateFailed);
  std::map<std::string, std::string> tree = Tree(dir.Path());
  // The two names are a.txt, which was extracted normally, and the held b.txt; a third would be
  // left-over entry data. The size must be checked before the subscript below, which would add a
  // missing b.txt to the map.
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree["b.txt"], "held\n");
}

// No data is written for an empty entry, yet its time must still be applied. The DOS time is taken
// as local time, hence LocalTicks.
TEST(ExtractionTest, ZeroLengthFileGetsItsTimes) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("py_dos_host.zip"), dir.Str());
  ASSERT_EQ(x.count, 2);
  EXPECT_EQ(x.extract[0], kArchiveOk);
  EXPECT_EQ(fs::file_size(dir.Path() / "empty.txt"), 0u);
  EXPECT_EQ(WriteTicks(dir.Path() / "empty.txt"), LocalTicks(2020, 1, 2, 3, 4, 6));
}

TEST(ExtractionTest, UnknownTimesAreLeftToTheSystem) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("py_dos_date_zero.zip"), dir.Str());
  ASSERT_EQ(x.count, 1);
  EXPECT_EQ(x.extract[0], kArchiveOk);
  EXPECT_EQ(ReadAll(dir.Path() / "zero.txt"), "z\n");
  // The record has 0 for all three times, which as a FILETIME would mean the year 1601. The file
  // must keep the time it got on creation instead; 1600000000 is in September 2020, so the test
  // relies on a system clock set later than that.
  EXPECT_GT(WriteTicks(dir.Path() / "zero.txt"), UnixTicks(1600000000));
}

// Sanitising cuts a name to 259 bytes, but the base directory and a separator come on top, so a
// name that fits alone can still give too long a path. Such entries fail one by one, and the short
// third entry is still extracted.
TEST(ExtractionTest, PathsLongerThanAPathFieldFailWithoutCreatingAnything) {
  ScratchDir dir;
  Extraction x = ExtractAll(Fixture("py_long_names.zip"), dir.Str());
  ASSERT_EQ(x.count, 3);
  EXPECT_EQ(x.extract,
            (std::vector<DWORD>{kArchiveCreateFailed, kArchiveCreateFailed, kArchiveOk}));
  EXPECT_EQ(Tree(dir.Path()), (std::map<std::string, std::string>{{"short.txt", "short\n"}}));
}

TEST(ExtractionTest, BaseTooLongToHoldIsRefusedRatherThanCut) {
  ScratchDir scratch;
  // Pads the base to 301 characters whatever the length of the scratch path: with 40 characters,
  // 260 times 'b' and the slash are added. The scratch path must not exceed 300, or the unsigned
  // subtraction wraps.
  std::string base = scratch.Str() + "/" + std::string(300 - scratch.Str().size(), 'b');
  Extraction x = ExtractAll(Fixture("py_small.zip"), base);
  EXPECT_EQ(x.extract, (std::vector<DWORD>{kArchiveCreateFailed, kArchiveCreateFailed}));
  // A base cut to fit would show up here as a directory with a shorter name.
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST(ExtractionTest, WithoutABaseTheCurrentDirectoryServes) {
  ScratchDir dir;
  char previous[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryA(sizeof previous, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Str().c_str()));
  ArchiveHandle* h = OpenArchive(Fixture("py_small.zip").c_str(), nullptr);
  // Restored before the assertion, because an early return would leave the whole test process in a
  // directory that is about to be removed.
  SetCurrentDirectoryA(previous);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ExtractArchiveEntry(h, 1, "b.txt"), kArchiveOk);
  CloseArchive(h);
  EXPECT_EQ(ReadAll(dir.Path() / "b.txt"), "stored text\n");
}

TEST(ExtractionTest, AbsoluteTargetIsUsedWithoutTheBase) {
  ScratchDir base, elsewhere;
  ArchiveHandle* h = OpenArchive(Fixture("py_small.zip").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  SetArchiveBaseDir(h, base.Str().c_str());
  // "sub" does not exist yet, so directories on the way to an absolute target are created as they
  // are for a relative one.
  std::string target = (elsewhere.Path() / "sub" / "copy.txt").string();
  EXPECT_EQ(ExtractArchiveEntry(h, 1, target.c_str()), kArchiveOk);
  CloseArchive(h);
  EXPECT_EQ(ReadAll(target), "stored text\n");
  EXPECT_TRUE(fs::is_empty(base.Path()));
}

// Targets with a component that the system would open as a device, not a file, are refused
// before anything is created; names that only look alike are ordinary files.
struct DeviceTargetCase {
  const char* target;
  DWORD expected;
};

// Found by GoogleTest through the namespace of the type; without it a failing case would be shown
// as raw bytes.
void PrintTo(const DeviceTargetCase& c, std::ostream* os) {
  *os << '"' << c.target << '"';
}

class DeviceTargetTest : public ::testing::TestWithParam<DeviceTargetCase> {};

// Each target is tried with a file entry and a directory entry, since a device name must be
// refused for both. An accepted name such as "console.txt" becomes a file in one case and a
// directory in the other.
TEST_P(DeviceTargetTest, RefusedWithoutCreatingAnything) {
  const DeviceTargetCase& c = GetParam();
  // py_small.zip entry 1 is a file; py_modes.zip entry 2 a directory.
  for (auto [archive, index] : {std::pair{"py_small.zip", 1}, std::pair{"py_modes.zip", 2}}) {
    ScratchDir dir;
    ArchiveHandle* h = OpenArchive(Fixture(archive).c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    SetArchiveBaseDir(h, dir.Str().c_str());
    EXPECT_EQ(ExtractArchiveEntry(h, index, c.target), c.expected) << archive;
    CloseArchive(h);
    // Requires an empty directory exactly when the target is refused. For "sub\\aux\\x.txt" this
    // means that "sub" must not appear either, so the whole path has to be checked before its
    // first directory is made.
    EXPECT_EQ(fs::is_empty(dir.Path()), c.expected != kArchiveOk) << archive;
  }
}

// Case is ignored, and so are anything from the first dot on and blanks before it: "Prn.tar.gz"
// counts as PRN and "con .txt" as CON. Port names need exactly one digit from 1 to 9, so
// "com10.dll", "com0" and "lpt" are plain files. Directory components count as much as the last
// one.
INSTANTIATE_TEST_SUITE_P(
    Targets, DeviceTargetTest,
    ::testing::Values(DeviceTargetCase{"CON", kArchiveCreateFailed},
                      DeviceTargetCase{"nul", kArchiveCreateFailed},
                      DeviceTargetCase{"aux.txt", kArchiveCreateFailed},
                      DeviceTargetCase{"Prn.tar.gz", kArchiveCreateFailed},
                      DeviceTargetCase{"com1.dll", kArchiveCreateFailed},
                      DeviceTargetCase{"LPT9", kArchiveCreateFailed},
                      DeviceTargetCase{"nul. ", kArchiveCreateFailed},
                      DeviceTargetCase{"con .txt", kArchiveCreateFailed},
                      DeviceTargetCase{"conin$", kArchiveCreateFailed},
                      DeviceTargetCase{"CONOUT$", kArchiveCreateFailed},
                      DeviceTargetCase{"sub\\aux\\x.txt", kArchiveCreateFailed},
                      DeviceTargetCase{"sub/lpt1.log/x", kArchiveCreateFailed},
                      DeviceTargetCase{"console.txt", kArchiveOk},
                      DeviceTargetCase{"com10.dll", kArchiveOk},
                      DeviceTargetCase{"com0", kArchiveOk}, DeviceTargetCase{"lpt", kArchiveOk},
                      DeviceTargetCase{"xnul.txt", kArchiveOk},
                      DeviceTargetCase{"sub\\auxiliary\\x.txt", kArchiveOk}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and requires them
      // to be unique. Other characters become '_', and the index keeps apart targets that then
      // look alike: "nul. " at index 6 gives "nul___6".
      std::string name;
      for (const char* p = info.param.target; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name + "_" + std::to_string(info.index);
    });

// Links already in the target tree are never followed out of the base.
TEST(ExtractionTest, ExistingLinksInTheTreeAreNotFollowed) {
  ScratchDir scratch;
  fs::path base = scratch.Path() / "inst";
  fs::path outside = scratch.Path() / "outside";
  fs::create_directories(base);
  fs::create_directories(outside);
  std::error_code ec;
  fs::create_directory_symlink(outside, base / "link", ec);
  // Runs only if the first link was made, so ec still holds the first error when the skip is
  // decided. target.txt does not exist, so a write that followed this link would create it outside
  // the base.
  if (!ec) fs::create_symlink(outside / "target.txt", base / "linkfile", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  Extraction x = ExtractAll(Fixture("py_through_link.zip"), base.string());
  // One entry leads through a linked directory and the other onto a linked file; both must fail
  // rather than write to where the links point.
  EXPECT_EQ(x.extract, (std::vector<DWORD>{kArchiveCreateFailed, kArchiveCreateFailed}));
  EXPECT_TRUE(fs::is_empty(outside));
}

// Names under the GBK code page of the target systems, where 琝 (AC 5C) and 淺 (9C 5C) end
// in the byte value of a backslash. These run under Wine with a Chinese locale.
const std::string kZhi = "\xac\x5c";
// Written as byte escapes, so the value does not depend on the encoding of the source file.
const std::string kQian = "\x9c\x5c";

TEST(AnsiCodePage936, TrailByteOfAValueOfBackslashSeparatesNothing) {
  // Fails instead of skipping under another code page, so a run without the right locale cannot
  // pass unnoticed.
  ASSERT_EQ(GetACP(), 936u) << "needs the GBK code page (a Chinese locale under Wine)";
  ScratchDir scratch;
  Extraction x = ExtractAll(Fixture("gbk_trail_5c.zip"), scratch.Str());
  ASSERT_EQ(x.count, 4);
  EXPECT_STREQ(x.entries[0].name, (kZhi + ".txt").c_str());
  EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0, 0, 0}));
  // No stray directory named after a lead byte; 琝con.txt is a file, not the console.
  EXPECT_EQ(test_support::NamesIn(scratch.Str()),
            (std::set<std::string>{kZhi + ".txt", kQian, kZhi + "con.txt"}));
  // The three names at the top and this one in the folder account for all four entries. In the
  // path the first 5C is a separator, while the one after 9C belongs to the character.
  EXPECT_EQ(test_support::NamesIn(scratch.Str() + "\\" + kQian), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(test_support::ReadFileBytes(scratch.Str() + "\\" + kZhi + ".txt"), "zhi\n");
  EXPECT_EQ(test_support::ReadFileBytes(scratch.Str() + "\\" + kQian + "\\a.txt"),
            "in the folder\n");
  EXPECT_EQ(test_support::ReadFileBytes(scratch.Str() + "\\" + kZhi + "con.txt"), "no device\n");
}

// The last byte of the base is 5C but only half of a character, so a test of that byte alone would
// take the separator as present. SeparatorTest covers the same rule for "C:\\app\\" followed by
// this character, where only positions 2 and 6 count.
TEST(AnsiCodePage936, BaseEndingInSuchACharacterGetsItsSeparator) {
  ASSERT_EQ(GetACP(), 936u) << "needs the GBK code page (a Chinese locale under Wine)";
  ScratchDir scratch;
  std::string base = scratch.Str() + "\\" + kQian;
  Extraction x = ExtractAll(Fixture("py_small.zip"), base);
  EXPECT_EQ(x.extract, (std::vector<DWORD>{0, 0}));
  // Inside 淺, not beside it as 淺a.txt.
  EXPECT_EQ(test_support::NamesIn(scratch.Str()), (std::set<std::string>{kQian}));
  EXPECT_EQ(test_support::NamesIn(base), (std::set<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace zip_test
