#include "updater/util/file_helpers.h"
#include "updater/util/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::Exists;
using test_support::IsDirectoryPath;
using test_support::ReadFileBytes;
using test_support::TempRootTest;
using test_support::WriteFileBytes;

TEST(ModuleDirectory, IsTheProgramsDirectoryWithoutTrailingBackslash) {
  std::string directory = ModuleDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_NE(directory.back(), '\\');
  EXPECT_EQ(directory, test_support::ProgramDirectory());
  EXPECT_TRUE(IsDirectoryPath(directory));
}

TEST(ParentPath, CutsAtTheLastBackslashOnly) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"C:\\Client\\bak\\sub\\file.dll", "C:\\Client\\bak\\sub"},
      {"C:\\Client\\a/b.dll", "C:\\Client"},
      {"C:\\Client\\", "C:\\Client"},
      {"C:\\file", "C:"},
      {"\\work\\app\\x", "\\work\\app"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
}

// CreateDirectoryTree on real trees: the argument is relative to the temporary root unless it
// is empty; "existing" names what is made first.
struct TreeCase {
  const char* name;
  std::vector<std::string> existingDirs;
  std::vector<std::string> existingFiles;
  std::string argument;
  bool relativeToCwd;
  int result;
  std::vector<std::string> existAfter;
  std::vector<std::string> missingAfter;
};

class CreateDirectoryTreeCase : public TempRootTest,
                                public ::testing::WithParamInterface<TreeCase> {};

TEST_P(CreateDirectoryTreeCase, MakesMissingParents) {
  const TreeCase& c = GetParam();
  for (const std::string& d : c.existingDirs)
    ASSERT_TRUE(test_support::MakeDirectory(temp.Path(d)));
  for (const std::string& f : c.existingFiles) ASSERT_TRUE(WriteFileBytes(temp.Path(f), "x"));
  std::string argument = c.argument.empty() || c.relativeToCwd ? c.argument : temp.Path(c.argument);
  EXPECT_EQ(CreateDirectoryTree(argument) != 0, c.result != 0);
  for (const std::string& d : c.existAfter) EXPECT_TRUE(Exists(temp.Path(d))) << d;
  for (const std::string& d : c.missingAfter) EXPECT_FALSE(Exists(temp.Path(d))) << d;
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, CreateDirectoryTreeCase,
    ::testing::Values(
        TreeCase{"NestedUnderExisting", {"a"}, {}, "a\\b\\c", false, 1, {"a\\b", "a\\b\\c"}, {}},
        TreeCase{"ExistingDirectory", {"a"}, {}, "a", false, 1, {"a"}, {}},
        TreeCase{"ExistingFile", {}, {"f"}, "f", false, 1, {"f"}, {"f\\x"}},
        TreeCase{"EmptyPath", {}, {}, "", false, 0, {}, {}},
        TreeCase{"TrailingBackslash", {"a"}, {}, "a\\b\\", false, 1, {"a\\b"}, {}},
        TreeCase{"RelativeWithMissingFirst", {}, {}, "nosuch\\x", true, 0, {}, {"cwd\\nosuch"}},
        TreeCase{
            "RelativeUnderCwd", {"cwd\\rel"}, {}, "rel\\x\\y", true, 1, {"cwd\\rel\\x\\y"}, {}},
        TreeCase{"TooLongIsRefused", {}, {}, "a\\" + kLong, false, 0, {}, {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempRootTest, IsDirectoryOnlyForDirectories) {
  ASSERT_TRUE(test_support::MakeDirectory(temp.Path("empty")));
  ASSERT_TRUE(WriteFileBytes(temp.Path("file"), "x"));
  EXPECT_TRUE(IsDirectory(temp.Root()));
  EXPECT_TRUE(IsDirectory(temp.Path("empty")));
  EXPECT_FALSE(IsDirectory(temp.Path("file")));
  EXPECT_FALSE(IsDirectory(temp.Path("missing")));
  EXPECT_FALSE(IsDirectory(temp.Path(std::string(600, 'y'))));  // pattern would not fit: refused
}

// CopyFileData's results, with what the target holds afterwards.
struct CopyCase {
  const char* name;
  const char* source;  // nullptr: no source file
  const char* target;  // existing target content, nullptr: none
  const char* targetName;
  enum Lock { kNone, kReadOnlyTarget, kTargetHeld, kSourceHeld } lock;
  int result;
  const char* targetAfter;  // nullptr: no target afterwards
};

class CopyFileDataCase : public TempRootTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyFileDataCase, CopiesBytesOrSaysWhyNot) {
  const CopyCase& c = GetParam();
  std::string source = temp.Path("source.bin");
  std::string target = temp.Path(c.targetName);
  if (c.source) {
    ASSERT_TRUE(WriteFileBytes(source, c.source));
  }
  if (c.target) {
    ASSERT_TRUE(WriteFileBytes(target, c.target));
  }
  if (c.lock == CopyCase::kReadOnlyTarget) {
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  HANDLE held = INVALID_HANDLE_VALUE;
  if (c.lock == CopyCase::kTargetHeld || c.lock == CopyCase::kSourceHeld) {
    std::string path = c.lock == CopyCase::kTargetHeld ? target : source;
    held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(CopyFileData(source, target), c.result);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  bool ok = false;
  std::string after = ReadFileBytes(target, &ok);
  EXPECT_EQ(ok, c.targetAfter != nullptr);
  if (c.targetAfter) {
    EXPECT_EQ(after, c.targetAfter);
  }
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

const std::string kBig = [] {
  std::string s;
  for (int i = 0; i < 1000; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Table, CopyFileDataCase,
    ::testing::Values(
        CopyCase{"Copies", kBig.c_str(), nullptr, "t.bin", CopyCase::kNone, 0, kBig.c_str()},
        CopyCase{"EmptySource", "", nullptr, "t.bin", CopyCase::kNone, 0, ""},
        CopyCase{"ReplacesLongerTarget", "new", "much older content", "t.bin", CopyCase::kNone, 0,
                 "new"},
        CopyCase{"BinaryBytesUntouched", "a\r\nb\n\x1a", nullptr, "t.bin", CopyCase::kNone, 0,
                 "a\r\nb\n\x1a"},
        CopyCase{"MissingSource", nullptr, nullptr, "t.bin", CopyCase::kNone, 1, nullptr},
        CopyCase{"MissingTargetDirectory", "x", nullptr, "no\\t.bin", CopyCase::kNone, 2, nullptr},
        CopyCase{"ReadOnlyTarget", "new", "old", "t.bin", CopyCase::kReadOnlyTarget, 2, "old"},
        CopyCase{"TargetHeldOpen", "new", "old", "t.bin", CopyCase::kTargetHeld, 2, "old"},
        CopyCase{"SourceHeldOpen", "new", nullptr, "t.bin", CopyCase::kSourceHeld, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// One progress line per 256 bytes with the running total, the last block's line for what is left;
// sizes around the copy's larger pieces too.
TEST_F(TempRootTest, CopyReportsTheRunningTotalEvery256Bytes) {
  for (size_t size : {size_t{0}, size_t{255}, size_t{256}, size_t{600}, size_t{65536},
                      size_t{65536 + 10}, size_t{3 * 65536 + 256}}) {
    const std::string source = temp.Path("source.bin");
    const std::string data(size, 'x');
    ASSERT_TRUE(WriteFileBytes(source, data));
    std::string expected;
    for (size_t total = 0; total < size;) {
      total = std::min(total + 256, size);
      expected += "copying file .... " + std::to_string(total) + " bytes copy\n";
    }
    ::testing::internal::CaptureStdout();
    const int result = CopyFileData(source, temp.Path("target.bin"));
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << size;
    EXPECT_EQ(printed, expected) << size;
    bool ok = false;
    EXPECT_EQ(ReadFileBytes(temp.Path("target.bin"), &ok), data) << size;
  }
}

class RemoveDirectoryTreeTest : public TempRootTest {
 protected:
  // tree\a.txt, tree\sub\b.txt, tree\sub\deeper\c.txt, tree\sub\empty
  std::string MakeTree() {
    std::string tree = temp.Path("tree");
    EXPECT_TRUE(test_support::MakeDirectory(tree));
    EXPECT_TRUE(test_support::MakeDirectory(tree + "\\sub"));
    EXPECT_TRUE(test_support::MakeDirectory(tree + "\\sub\\deeper"));
    EXPECT_TRUE(test_support::MakeDirectory(tree + "\\sub\\empty"));
    EXPECT_TRUE(WriteFileBytes(tree + "\\a.txt", "a"));
    EXPECT_TRUE(WriteFileBytes(tree + "\\sub\\b.txt", "b"));
    EXPECT_TRUE(WriteFileBytes(tree + "\\sub\\deeper\\c.txt", "c"));
    return tree;
  }
};

// The removal on the pool leaves what the one-by-one removal leaves, and gives its result: on a
// tree of many files where one read-only file keeps its directories.
class RemoveDirectoryTreeOnPool : public RemoveDirectoryTreeTest,
                                  public ::testing::WithParamInterface<unsigned> {};

TEST_P(RemoveDirectoryTreeOnPool, LeavesWhatTheSequentialRemovalLeaves) {
  for (bool readOnly : {false, true}) {
    std::string tree = MakeTree();
    for (int i = 0; i < 300; ++i) {
      std::string dir = tree + "\\sub\\d" + std::to_string(i % 6);
      test_support::MakeDirectory(dir);
      test_support::MakeDirectory(dir + "\\e" + std::to_string(i % 4));
      ASSERT_TRUE(WriteFileBytes(
          dir + "\\e" + std::to_string(i % 4) + "\\f" + std::to_string(i) + ".txt", "x"));
    }
    const std::string kept = tree + "\\sub\\d3\\e1\\f9.txt";
    if (readOnly) {
      ASSERT_TRUE(SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_EQ(RemoveDirectoryTree(tree, WorkPool(GetParam())), !readOnly);
    EXPECT_EQ(Exists(kept), readOnly);
    EXPECT_EQ(Exists(tree + "\\sub\\d3\\e1"), readOnly);
    EXPECT_FALSE(Exists(tree + "\\sub\\d3\\e0"));
    EXPECT_FALSE(Exists(tree + "\\sub\\d2"));
    EXPECT_FALSE(Exists(tree + "\\a.txt"));
    if (readOnly) {
      SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
      EXPECT_TRUE(RemoveDirectoryTree(tree, WorkPool(GetParam())));
    }
    EXPECT_FALSE(Exists(tree));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, RemoveDirectoryTreeOnPool, ::testing::Values(1u, 2u, 16u));

TEST_F(RemoveDirectoryTreeTest, RemovesNestedTree) {
  std::string tree = MakeTree();
  EXPECT_TRUE(RemoveDirectoryTree(tree));
  EXPECT_FALSE(Exists(tree));
}

TEST_F(RemoveDirectoryTreeTest, MissingDirectoryChangesNothing) {
  EXPECT_FALSE(RemoveDirectoryTree(temp.Path("missing")));
  EXPECT_TRUE(IsDirectoryPath(temp.InstallDir()));
}

TEST_F(RemoveDirectoryTreeTest, ReadOnlyFileStaysWithItsDirectoriesTheRestGoes) {
  std::string tree = MakeTree();
  ASSERT_TRUE(SetFileAttributesA((tree + "\\sub\\deeper\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(RemoveDirectoryTree(tree));
  EXPECT_TRUE(Exists(tree + "\\sub\\deeper\\c.txt"));
  EXPECT_FALSE(Exists(tree + "\\a.txt"));
  EXPECT_FALSE(Exists(tree + "\\sub\\b.txt"));
  EXPECT_FALSE(Exists(tree + "\\sub\\empty"));
}

TEST_F(RemoveDirectoryTreeTest, LinksInsideAreRemovedButTheirTargetsSurvive) {
  std::string tree = MakeTree();
  std::string outside = temp.Path("outside");
  ASSERT_TRUE(test_support::MakeDirectory(outside));
  ASSERT_TRUE(WriteFileBytes(outside + "\\precious.txt", "keep"));
  if (!test_support::MakeSymbolicLink(outside, tree + "\\sub\\dirlink", true) ||
      !test_support::MakeSymbolicLink(outside + "\\precious.txt", tree + "\\filelink", false)) {
    GTEST_SKIP() << "this system does not let us make symbolic links";
  }
  EXPECT_TRUE(RemoveDirectoryTree(tree));
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadFileBytes(outside + "\\precious.txt"), "keep");
}

// A "bak" that is itself a link to somewhere else: only the link goes, never what it points to.
TEST_F(RemoveDirectoryTreeTest, DirectoryThatIsALinkLosesOnlyTheLink) {
  std::string outside = MakeTree();
  std::string link = temp.Path("bak");
  if (!test_support::MakeSymbolicLink(outside, link, true)) {
    GTEST_SKIP() << "this system does not let us make symbolic links";
  }
  EXPECT_TRUE(RemoveDirectoryTree(link));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(ReadFileBytes(outside + "\\a.txt"), "a");
  EXPECT_EQ(ReadFileBytes(outside + "\\sub\\deeper\\c.txt"), "c");
  EXPECT_TRUE(IsDirectoryPath(outside + "\\sub\\empty"));
}

TEST_F(RemoveDirectoryTreeTest, FileLinkPassedAsTheDirectoryLosesOnlyTheLink) {
  std::string outside = temp.Path("precious.txt");
  ASSERT_TRUE(WriteFileBytes(outside, "keep"));
  std::string link = temp.Path("bak");
  if (!test_support::MakeSymbolicLink(outside, link, false)) {
    GTEST_SKIP() << "this system does not let us make symbolic links";
  }
  EXPECT_TRUE(RemoveDirectoryTree(link));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(ReadFileBytes(outside), "keep");
}

TEST_F(RemoveDirectoryTreeTest, PatternTooLongIsRefused) {
  // The directory fits the host, but "<dir>//*.*" would not fit 260 bytes.
  const size_t length = 256;
  if (temp.Root().size() + 2 > length) GTEST_SKIP() << "temporary root too long";
  std::string deep = temp.Path(std::string(length - temp.Root().size() - 1, 'd'));
  ASSERT_EQ(deep.size(), length);
  if (!test_support::MakeDirectory(deep)) GTEST_SKIP() << "the system refuses a path this long";
  ASSERT_TRUE(WriteFileBytes(deep + "\\f", "x"));
  EXPECT_FALSE(RemoveDirectoryTree(deep));
  EXPECT_TRUE(Exists(deep + "\\f"));
}

}  // namespace
