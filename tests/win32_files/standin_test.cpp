// What only the stand-in has: where Windows paths live on the host, default places, the
// command line, execute bits, time-zone direction and sharing across processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32.h"
#include "platform/win32/path_map.h"
#include "tests/support/temp_root.h"

namespace {

using test_support::TempRootTest;
using win32_standin::HostPath;
using win32_standin::WindowsPath;

// Restores an environment variable at the end of a test.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (v) value_ = v;
  }
  ~EnvGuard() {
    if (had_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string value_;
  bool had_;
};

class PathMap : public TempRootTest {
 protected:
  std::string sys() const { return std::getenv("UPDATER_SYSROOT"); }
};

TEST_F(PathMap, WindowsPathsMapToHostPaths) {
  const struct {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\Client\\updater.exe", sys() + "/drive_c/Client/updater.exe"},
      {"c:/Client/a.dll", sys() + "/drive_c/Client/a.dll"},
      {"C:\\Client//bak\\x", sys() + "/drive_c/Client//bak/x"},
      {"D:\\", sys() + "/drive_d"},
      {"C:", sys() + "/drive_c"},
      {"\\work\\app\\updater", "/work/app/updater"},
      {"/work/app", "/work/app"},
      {"log\\update.log", "log/update.log"},
      {"log/update.log", "log/update.log"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPath(c.windows), c.host) << c.windows;
}

TEST_F(PathMap, ReportedPathsTranslateBack) {
  const struct {
    std::string host;
    const char* windows;
  } cases[] = {
      {sys() + "/drive_c/Client/updater.exe", "C:\\Client\\updater.exe"},
      {sys() + "/drive_c", "C:\\"},
      {sys() + "/drive_e/x", "E:\\x"},
      {sys() + "/drive_cx/x", nullptr},  // not a drive
      {"/work/app/updater", "\\work\\app\\updater"},
  };
  for (const auto& c : cases) {
    std::string windows = WindowsPath(c.host);
    if (c.windows) {
      EXPECT_EQ(windows, c.windows) << c.host;
    }
    EXPECT_EQ(HostPath(windows.c_str()), c.host) << windows;
  }
}

// Names differing only in case, which the host can hold side by side and Windows cannot: the
// name as written wins, else the byte-wise smallest. Missing parts keep the case given.
TEST_F(PathMap, NamesAreFoundWithoutRegardToCase) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Client", nullptr));
  for (const char* name : {"a.txt", "A.TXT", "A.txt"}) {
    std::ofstream((sys() + "/drive_c/Client/" + name).c_str()) << name;
  }
  const struct {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\Client\\a.txt", sys() + "/drive_c/Client/a.txt"},
      {"C:\\CLIENT\\A.txt", sys() + "/drive_c/Client/A.txt"},
      {"c:\\client\\a.TXT", sys() + "/drive_c/Client/A.TXT"},
      {"C:\\client\\New\\Sub\\x.Txt", sys() + "/drive_c/Client/New/Sub/x.Txt"},
      {"C:\\client\\.\\..\\CLIENT\\b.txt", sys() + "/drive_c/Client/./../Client/b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPath(c.windows), c.host) << c.windows;
}

// Windows renames a file to another case of its own name; Wine 8 keeps the old case, so this
// is shown here only.
TEST_F(TempRootTest, RenamingToAnotherCaseOfItsOwnNameChangesTheCase) {
  std::string dir = temp.Path("App");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  ASSERT_TRUE(test_support::WriteFileBytes(dir + "\\QRVMgr.exe", "client"));
  ASSERT_TRUE(MoveFileA((dir + "\\QRVMgr.exe").c_str(), (dir + "\\qrvmgr.EXE").c_str()));
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\*.exe").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "qrvmgr.EXE");
  EXPECT_FALSE(FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(test_support::ReadFileBytes(dir + "\\QRVMgr.exe"), "client");
}

TEST_F(PathMap, DriveCLivesInTheSysroot) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Client", nullptr));
  ASSERT_TRUE(test_support::WriteFileBytes("C:\\Client\\a.txt", "x"));
  struct stat st;
  EXPECT_EQ(stat((sys() + "/drive_c/Client/a.txt").c_str(), &st), 0);
  // Drive roots list no "." and "..".
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("C:\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "Client");
  FindClose(find);
}

TEST_F(TempRootTest, ReplacingRenameRefusesAReadOnlyTarget) {
  std::string target = temp.Path("ro.dll"), source = temp.Path("new.dll");
  ASSERT_TRUE(test_support::WriteFileBytes(target, "keep"));
  ASSERT_TRUE(test_support::WriteFileBytes(source, "new"));
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(test_support::ReadFileBytes(target), "keep");
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What runs is decided by the name: a file written under another name and renamed to ".exe"
// can be started; renamed away from it, it keeps what it had.
TEST_F(TempRootTest, RenameToAnExeNameMakesItRunnable) {
  std::string written = temp.Path("agent.exe.part"), program = temp.Path("agent.exe");
  ASSERT_TRUE(test_support::WriteFileBytes(written, "#!/bin/sh\n"));
  struct stat st;
  ASSERT_EQ(stat(HostPath(written.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  ASSERT_TRUE(MoveFileExA(written.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_EQ(stat(HostPath(program.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0100u);
}

TEST(SysrootDirectory, FallsBackToTheDataDirectories) {
  EnvGuard sysroot("UPDATER_SYSROOT"), data("XDG_DATA_HOME"), home("HOME");
  unsetenv("UPDATER_SYSROOT");
  setenv("XDG_DATA_HOME", "/data/", 1);
  EXPECT_EQ(win32_standin::SysrootDirectory(), "/data/qrvupdater/sysroot");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(win32_standin::SysrootDirectory(), "/home/u/.local/share/qrvupdater/sysroot");
}

TEST(SHGetFolderPathA, DocumentsFollowXdgOrHome) {
  EnvGuard documents("XDG_DOCUMENTS_DIR"), home("HOME");
  char path[MAX_PATH];
  setenv("XDG_DOCUMENTS_DIR", "/srv/docs", 1);
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_STREQ(path, "\\srv\\docs");
  unsetenv("XDG_DOCUMENTS_DIR");
  setenv("HOME", "/home/u", 1);
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_STREQ(path, "\\home\\u\\Documents");
}

TEST_F(TempRootTest, NewExeFilesGetExecuteBits) {
  const struct {
    const char* name;
    bool viaStream;
    bool executable;
  } cases[] = {{"QRVMgr.exe", false, true},
               {"agent.EXE", true, true},
               {"a.dll", false, false},
               {"b.txt", true, false}};
  for (const auto& c : cases) {
    std::string path = temp.Path(c.name);
    if (c.viaStream) {
      FILE* f = _fsopen(path.c_str(), "wb", _SH_DENYNO);
      ASSERT_NE(f, nullptr);
      fclose(f);
    } else {
      ASSERT_TRUE(test_support::WriteFileBytes(path, "MZ"));
    }
    struct stat st;
    ASSERT_EQ(stat(HostPath(path.c_str()).c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, c.executable) << c.name;
  }
}

TEST_F(TempRootTest, ReplacedExeFileGetsExecuteBitsAndReadOnlyStays) {
  std::string path = temp.Path("updater.exe");
  std::string host = HostPath(path.c_str());
  ASSERT_TRUE(test_support::WriteFileBytes(path, "old"));
  ASSERT_EQ(chmod(host.c_str(), 0644), 0);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(GetCommandLineA, QuotesTheProgramNameOnlyWhenItHoldsBlanks) {
  char program[] = "/opt/my app/updater";
  char a[] = "{\"NeedUpdate\":";
  char b[] = "1}";
  char* argv[] = {program, a, b};
  StandinSetCommandLine(3, argv);
  EXPECT_STREQ(GetCommandLineA(), "\"/opt/my app/updater\" {\"NeedUpdate\": 1}");
  char plain[] = "updater";
  char* argv2[] = {plain};
  StandinSetCommandLine(1, argv2);
  EXPECT_STREQ(GetCommandLineA(), "updater");
}

TEST(LocalFileTime, UsesTheZoneOffsetInTheRightDirection) {
  EnvGuard tz("TZ");
  setenv("TZ", "CST-8", 1);  // eight hours east of UTC, no daylight saving
  tzset();
  const uint64_t hour = 36000000000ULL;
  FILETIME local{0, 0}, utc;
  uint64_t ticks = 132278690490000000ULL;
  local.dwLowDateTime = static_cast<DWORD>(ticks);
  local.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  EXPECT_EQ((static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime,
            ticks - 8 * hour);
  unsetenv("TZ");
  tzset();
}

TEST_F(TempRootTest, SharingHoldsAcrossProcesses) {
  std::string path = temp.Path("exclusive.bin");
  ASSERT_TRUE(test_support::WriteFileBytes(path, "x"));
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(done[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(TempRootTest, StartedWithoutStandardOutputThereIsNoneAndPrintingReachesNoFile) {
  const std::string probe = temp.Path("probe.txt");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(1);
    execl(STD_HANDLE_PROBE, STD_HANDLE_PROBE, probe.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  bool read = false;
  EXPECT_EQ(test_support::ReadFileBytes(probe, &read), "");
  EXPECT_TRUE(read);
}

TEST(GetStdHandle, AttachedStreamsGiveOneHandleEach) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
  const char text[] = "";
  DWORD written = 1;
  EXPECT_TRUE(WriteFile(err, text, 0, &written, nullptr));
  EXPECT_EQ(written, 0u);
}

TEST_F(TempRootTest, LinksAreReparsePointsRemovedAsEntries) {
  std::string target = temp.Path("target");
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  ASSERT_TRUE(test_support::WriteFileBytes(target + "\\keep.txt", "x"));
  std::string link = temp.Path("link");
  ASSERT_TRUE(test_support::MakeSymbolicLink(target, link, true));
  DWORD attributes = GetFileAttributesA(link.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
            FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryA(link.c_str()));
  EXPECT_FALSE(test_support::Exists(link));
  EXPECT_TRUE(test_support::Exists(target + "\\keep.txt"));
}

}  // namespace
