// Win32 file semantics the updater relies on: dispositions, read-only, share modes, renames.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::ReadFileBytes;
using test_support::TempRootTest;
using test_support::WriteFileBytes;

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

struct DispositionCase {
  const char* name;
  bool fileExists;
  DWORD disposition;
  bool succeeds;
  DWORD lastError;      // after the call
  const char* content;  // of the file afterwards (nullptr: no file)
};

class CreateFileDisposition : public TempRootTest,
                              public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(CreateFileDisposition, OpensCreatesOrRefusesAsWindowsDoes) {
  const DispositionCase& c = GetParam();
  std::string path = temp.Path("file.bin");
  if (c.fileExists) {
    ASSERT_TRUE(WriteFileBytes(path, "old content"));
  }
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
  DWORD error = GetLastError();
  EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.succeeds);
  EXPECT_EQ(error, c.lastError);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  bool ok = false;
  std::string content = ReadFileBytes(path, &ok);
  EXPECT_EQ(ok, c.content != nullptr);
  if (c.content) {
    EXPECT_EQ(content, c.content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreateFileDisposition,
    ::testing::Values(DispositionCase{"CreateNewOnMissing", false, CREATE_NEW, true, 0, ""},
                      DispositionCase{"CreateNewOnExisting", true, CREATE_NEW, false,
                                      ERROR_FILE_EXISTS, "old content"},
                      DispositionCase{"CreateAlwaysTruncates", true, CREATE_ALWAYS, true,
                                      ERROR_ALREADY_EXISTS, ""},
                      DispositionCase{"CreateAlwaysOnMissing", false, CREATE_ALWAYS, true, 0, ""},
                      DispositionCase{"OpenExistingOnMissing", false, OPEN_EXISTING, false,
                                      ERROR_FILE_NOT_FOUND, nullptr},
                      DispositionCase{"OpenExistingKeeps", true, OPEN_EXISTING, true, 0,
                                      "old content"},
                      DispositionCase{"OpenAlwaysKeeps", true, OPEN_ALWAYS, true,
                                      ERROR_ALREADY_EXISTS, "old content"},
                      DispositionCase{"OpenAlwaysCreates", false, OPEN_ALWAYS, true, 0, ""},
                      DispositionCase{"TruncateExisting", true, TRUNCATE_EXISTING, true, 0, ""},
                      DispositionCase{"TruncateMissing", false, TRUNCATE_EXISTING, false,
                                      ERROR_FILE_NOT_FOUND, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempRootTest, MissingDirectoryIsPathNotFound) {
  HANDLE file = Open(temp.Path("no\\such\\file"), GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(TempRootTest, ReadAndWriteNeedTheirAccess) {
  std::string path = temp.Path("a.bin");
  ASSERT_TRUE(WriteFileBytes(path, "abc"));
  char buffer[4];
  DWORD n = 0;
  HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE writer = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Reading at the end is a success with no bytes.
  ASSERT_TRUE(ReadFile(reader, buffer, 4, &n, nullptr));
  EXPECT_EQ(n, 3u);
  ASSERT_TRUE(ReadFile(reader, buffer, 4, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(writer);
  CloseHandle(reader);
  EXPECT_FALSE(CloseHandle(reader));  // a closed handle is no handle
}

// Read-only holds for every user, root included.
struct ReadOnlyCase {
  const char* name;
  bool (*attempt)(const std::string& path);
  bool allowed;
};

const ReadOnlyCase kReadOnlyCases[] = {
    {"OpenForWriting",
     [](const std::string& p) {
       HANDLE h = Open(p, GENERIC_WRITE, 0, OPEN_EXISTING);
       if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
       return h != INVALID_HANDLE_VALUE;
     },
     false},
    {"CreateAlways",
     [](const std::string& p) {
       HANDLE h = Open(p, GENERIC_WRITE, 0, CREATE_ALWAYS);
       if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
       return h != INVALID_HANDLE_VALUE;
     },
     false},
    {"TruncateExisting",
     [](const std::string& p) {
       HANDLE h = Open(p, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
       if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
       return h != INVALID_HANDLE_VALUE;
     },
     false},
    {"Delete", [](const std::string& p) { return DeleteFileA(p.c_str()) != FALSE; }, false},
    {"StreamWrite",
     [](const std::string& p) {
       FILE* f = _fsopen(p.c_str(), "wb", _SH_DENYNO);
       if (f) fclose(f);
       return f != nullptr;
     },
     false},
    {"StreamAppend",
     [](const std::string& p) {
       FILE* f = _fsopen(p.c_str(), "ab", _SH_DENYNO);
       if (f) fclose(f);
       return f != nullptr;
     },
     false},
    {"OpenForReading",
     [](const std::string& p) {
       HANDLE h = Open(p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
       if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
       return h != INVALID_HANDLE_VALUE;
     },
     true},
};

class ReadOnlyFile : public TempRootTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyFile, RefusesChangesEvenForRoot) {
  std::string path = temp.Path("locked.dll");
  ASSERT_TRUE(WriteFileBytes(path, "keep me"));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetParam().attempt(path), GetParam().allowed);
  if (!GetParam().allowed) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(ReadFileBytes(path), "keep me");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadOnlyFile, ::testing::ValuesIn(kReadOnlyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempRootTest, ReadOnlyFileCanBeRenamed) {
  std::string path = temp.Path("ro.txt");
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(MoveFileA(path.c_str(), temp.Path("ro2.txt").c_str()));
  SetFileAttributesA(temp.Path("ro2.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TempRootTest, NewFileCreatedReadOnlyIsStillWritableThroughItsHandle) {
  std::string path = temp.Path("new.txt");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  CloseHandle(h);
  EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadFileBytes(path), "abc");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Share modes: the first handle is open while the second is tried.
struct ShareCase {
  const char* name;
  DWORD firstAccess, firstShare;
  DWORD secondAccess, secondShare;
  bool secondOpens;
};

class ShareMode : public TempRootTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareMode, SecondHandleMeetsTheFirstOnesSharing) {
  const ShareCase& c = GetParam();
  std::string path = temp.Path("shared.bin");
  ASSERT_TRUE(WriteFileBytes(path, "data"));
  HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
  EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
  if (second != INVALID_HANDLE_VALUE) {
    CloseHandle(second);
  } else {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  CloseHandle(first);
  // Once the first handle is gone, nothing stands in the way.
  second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
}

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;

INSTANTIATE_TEST_SUITE_P(
    Table, ShareMode,
    ::testing::Values(ShareCase{"ReadersSharingRead", R, SR, R, SR, true},
                      ShareCase{"ShareReadKeepsWritersOut", R, SR, W, SR | SW, false},
                      ShareCase{"WriterOpenRefusesDenyWrite", W, SR | SW, R, SR, false},
                      ShareCase{"ShareAllAdmitsBoth", W, SR | SW, R | W, SR | SW, true},
                      ShareCase{"NoSharingRefusesAll", R, 0, R, SR | SW, false},
                      ShareCase{"NoSharingRefusedByReader", W, SR | SW, W, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempRootTest, AttributeOnlyHandlesTakeNoPartInSharing) {
  std::string path = temp.Path("attr.bin");
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  HANDLE attributes = Open(path, FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING);
  ASSERT_NE(attributes, INVALID_HANDLE_VALUE);
  HANDLE exclusive = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
  CloseHandle(attributes);
}

TEST_F(TempRootTest, DeleteAndRenameNeedShareDelete) {
  std::string path = temp.Path("busy.exe");
  std::string moved = temp.Path("moved.exe");
  ASSERT_TRUE(WriteFileBytes(path, "running"));
  HANDLE open = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileA(path.c_str(), moved.c_str()));
  CloseHandle(open);
  EXPECT_TRUE(MoveFileA(path.c_str(), moved.c_str()));
  EXPECT_TRUE(DeleteFileA(moved.c_str()));
}

TEST_F(TempRootTest, StreamShareFlagsMeetHandles) {
  std::string path = temp.Path("log.txt");
  ASSERT_TRUE(WriteFileBytes(path, ""));
  FILE* denyWrite = _fsopen(path.c_str(), "rb", _SH_DENYWR);
  ASSERT_NE(denyWrite, nullptr);
  EXPECT_EQ(Open(path, GENERIC_WRITE, SR | SW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  FILE* reader = _fsopen(path.c_str(), "rb", _SH_DENYNO);
  EXPECT_NE(reader, nullptr);
  if (reader) fclose(reader);
  fclose(denyWrite);
  FILE* a = _fsopen(path.c_str(), "a", _SH_DENYNO);
  FILE* b = _fsopen(path.c_str(), "a", _SH_DENYNO);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  if (a) fclose(a);
  if (b) fclose(b);
  FILE* exclusive = _fsopen(path.c_str(), "r+b", _SH_DENYRW);
  ASSERT_NE(exclusive, nullptr);
  EXPECT_EQ(_fsopen(path.c_str(), "rb", _SH_DENYNO), nullptr);
  fclose(exclusive);
}

TEST_F(TempRootTest, RenameReplacesOnlyWhenAsked) {
  std::string from = temp.Path("new.dll");
  std::string to = temp.Path("old.dll");
  ASSERT_TRUE(WriteFileBytes(from, "new"));
  ASSERT_TRUE(WriteFileBytes(to, "old"));
  EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), 0));
  EXPECT_EQ(ReadFileBytes(to), "old");
  EXPECT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFileBytes(to), "new");
  EXPECT_FALSE(test_support::Exists(from));
}

TEST_F(TempRootTest, DirectoryCallsReportWindowsErrors) {
  std::string dir = temp.Path("d");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA(temp.Path("x\\y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(WriteFileBytes(dir + "\\f", "x"));
  EXPECT_FALSE(RemoveDirectoryA(dir.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(DeleteFileA(dir.c_str()));
  EXPECT_FALSE(RemoveDirectoryA((dir + "\\f").c_str()));
  EXPECT_TRUE(DeleteFileA((dir + "\\f").c_str()));
  EXPECT_FALSE(DeleteFileA((dir + "\\f").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
  EXPECT_EQ(GetFileAttributesA(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TempRootTest, HiddenAndSystemAttributesAreKept) {
  std::string path = temp.Path("h.ini");
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            0u);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
            0u);
  EXPECT_TRUE(test_support::IsDirectoryPath(temp.Root()));
}

}  // namespace

namespace {

// Many files flushed at once from several threads, as a barrier of the installation steps
// flushes them: every flush reports success and none waits for ever on another's write-back; a
// handle that is not open is refused.
TEST_F(TempRootTest, FlushFileBuffersOfManyFilesAtOnce) {
  constexpr int kFiles = 48;
  std::vector<HANDLE> files;
  for (int i = 0; i < kFiles; ++i) {
    HANDLE file = Open(temp.Path("f" + std::to_string(i)), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "data", 4, &written, nullptr));
    files.push_back(file);
  }
  std::vector<std::thread> threads;
  std::atomic<int> flushed{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kFiles; i += 6) {
        if (FlushFileBuffers(files[i])) ++flushed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(flushed.load(), kFiles);
  for (HANDLE file : files) CloseHandle(file);
  EXPECT_FALSE(FlushFileBuffers(files[0]));
}

}  // namespace
