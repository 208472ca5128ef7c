// Names are found without regard to case and keep the case they were created with, as on
// NTFS: every call that takes a path reaches "App\QRVMgr.exe" through "app\qrvmgr.exe".
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::NamesIn;
using test_support::ReadFileBytes;
using test_support::TempRootTest;
using test_support::WriteFileBytes;

std::string FoundName(const std::string& pattern) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return "<none>";
  FindClose(find);
  return data.cFileName;
}

// Goes through the C runtime's stream functions, a different route from the Win32 calls. It reads
// at most 64 bytes, enough for the short contents used here, and binary mode keeps them
// untranslated.
std::string ReadByStream(const std::string& path) {
  FILE* f = _fsopen(path.c_str(), "rb", _SH_DENYNO);
  if (!f) return "<none>";
  char buffer[64];
  size_t got = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  return std::string(buffer, got);
}

// The installation as the tests find it: App\QRVMgr.exe and App\Resources\Skin.xml.
class NameCase : public TempRootTest {
 protected:
  // Parents come first because CreateDirectoryA makes only the last part of a path. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    app = temp.Path("App");
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((app + "\\Resources").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(app + "\\QRVMgr.exe", "client"));
    ASSERT_TRUE(WriteFileBytes(app + "\\Resources\\Skin.xml", "skin"));
  }
  // The same directory written in another case.
  std::string Other() const { return temp.Path("aPP"); }
  std::string app;
};

TEST_F(NameCase, ReadingCallsReachTheInstalledFile) {
  EXPECT_EQ(ReadFileBytes(Other() + "\\qrvmgr.exe"), "client");
  EXPECT_EQ(ReadFileBytes(Other() + "\\RESOURCES\\skin.XML"), "skin");
  EXPECT_EQ(ReadByStream(Other() + "\\QRVMGR.EXE"), "client");
  struct _stat64 st;
  ASSERT_EQ(_stat64((Other() + "\\qrvmgr.exe").c_str(), &st), 0);
  // Six bytes is the length of "client", so the lookup reached the installed file.
  EXPECT_EQ(st.st_size, 6);
  DWORD attributes = GetFileAttributesA((Other() + "\\resources").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // Found under the name it has.
  EXPECT_EQ(FoundName(Other() + "\\qrvmgr.EXE"), "QRVMgr.exe");
  // Wildcard patterns ignore case as well, both in the extension and in the directory part before
  // it.
  EXPECT_EQ(FoundName(Other() + "\\*.EXE"), "QRVMgr.exe");
  EXPECT_EQ(FoundName(Other() + "\\resources\\SKIN.*"), "Skin.xml");
}

TEST_F(NameCase, ChangingCallsReachTheInstalledFile) {
  ASSERT_TRUE(SetFileAttributesA((Other() + "\\qrvmgr.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesA((app + "\\QRVMgr.exe").c_str()) & FILE_ATTRIBUTE_READONLY);
  // The read-only attribute must be gone before the next step, since CREATE_ALWAYS with write
  // access is refused on a read-only file.
  ASSERT_TRUE(SetFileAttributesA((Other() + "\\qrvmgr.exe").c_str(), FILE_ATTRIBUTE_NORMAL));

  // Replaced in place: one file, under the installed name.
  HANDLE file = CreateFileA((Other() + "\\QRVMgr.EXE").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS succeeds on an existing file and still sets this error, which is how the caller
  // learns that a file was replaced. It is read before CloseHandle, which could change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(file);
  EXPECT_EQ(NamesIn(app), (std::set<std::string>{"QRVMgr.exe", "Resources"}));
  // Opening with CREATE_ALWAYS cut the file to zero bytes, and nothing was written afterwards.
  EXPECT_EQ(ReadFileBytes(app + "\\QRVMgr.exe"), "");

  EXPECT_FALSE(CreateDirectoryA((Other() + "\\resources").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  ASSERT_TRUE(MoveFileExA((Other() + "\\qrvmgr.exe").c_str(), (Other() + "\\old.exe").c_str(), 0));
  EXPECT_EQ(NamesIn(app), (std::set<std::string>{"old.exe", "Resources"}));
  ASSERT_TRUE(DeleteFileA((Other() + "\\OLD.EXE").c_str()));
  // The file has to go before its directory, because RemoveDirectoryA removes only empty ones.
  ASSERT_EQ(_unlink((Other() + "\\resources\\skin.xml").c_str()), 0);
  ASSERT_TRUE(RemoveDirectoryA((Other() + "\\RESOURCES").c_str()));
  EXPECT_EQ(NamesIn(app), (std::set<std::string>{}));
}

TEST_F(NameCase, RenameOntoAnotherCaseOfAnExistingName) {
  ASSERT_TRUE(WriteFileBytes(app + "\\new.bin", "new client"));
  // Without the replace flag, a target that differs only in case counts as existing. The failed
  // move leaves new.bin in place for the second attempt.
  EXPECT_FALSE(MoveFileExA((app + "\\new.bin").c_str(), (Other() + "\\qrvmgr.EXE").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(MoveFileExA((app + "\\new.bin").c_str(), (Other() + "\\qrvmgr.EXE").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  // One file holding the new bytes; never a second one beside the installed name.
  EXPECT_EQ(NamesIn(app), (std::set<std::string>{"QRVMgr.exe", "Resources"}));
  EXPECT_EQ(ReadFileBytes(app + "\\QRVMgr.exe"), "new client");
}

TEST_F(NameCase, NewNamesKeepTheCaseGiven) {
  // Only the part being created takes its spelling from the path: "aPP" and "resources" resolve to
  // the existing App and Resources, while New.Txt is stored as written.
  ASSERT_TRUE(WriteFileBytes(Other() + "\\resources\\New.Txt", "new"));
  ASSERT_TRUE(CreateDirectoryA((Other() + "\\Plugins").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(Other() + "\\PLUGINS\\X.Dll", "x"));
  EXPECT_EQ(NamesIn(app), (std::set<std::string>{"Plugins", "QRVMgr.exe", "Resources"}));
  EXPECT_EQ(NamesIn(app + "\\Resources"), (std::set<std::string>{"New.Txt", "Skin.xml"}));
  EXPECT_EQ(NamesIn(app + "\\Plugins"), (std::set<std::string>{"X.Dll"}));
  // A missing directory is still missing in any case.
  EXPECT_FALSE(WriteFileBytes(Other() + "\\nothing\\x.txt", "x"));
}

}  // namespace
