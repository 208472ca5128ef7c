// Starting and stopping the client with real processes: a small program copied into test
// installations as QRVMgr.exe and under names that must not count as the client.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/win32.h"
#include "tests/updater/client_lock.h"
#include "tests/updater/temp_tree.h"
#include "updater/util/process_control.h"

namespace {

namespace fs = std::filesystem;
using updater_test::ReadFile;
using updater_test::TempTree;

struct Process {
  DWORD pid;
  std::string exeFile;
};

std::vector<Process> Snapshot() {
  std::vector<Process> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    processes.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  CloseHandle(snapshot);
  return processes;
}

std::vector<DWORD> PidsNamed(const std::string& name) {
  std::vector<DWORD> pids;
  for (const Process& p : Snapshot()) {
    if (p.exeFile == name) pids.push_back(p.pid);
  }
  return pids;
}

bool Running(DWORD pid) {
  for (const Process& p : Snapshot()) {
    if (p.pid == pid) return true;
  }
  return false;
}

// Waits for an event that the test needs before it can go on; the bound only keeps a broken
// build from hanging.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ProcessControl : public ::testing::Test {
 protected:
  void TearDown() override {
    for (DWORD pid : started) {
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
      }
    }
  }

  // Copies the test client into `dir` under `name`.
  fs::path PlaceClient(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const fs::path target = dir / name;
    fs::copy_file(TEST_CLIENT, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // Starts a copy of the test client and returns its process id. Windows starts a program of
  // another name than *.exe only through CreateProcess; elsewhere the shell starts any program.
  DWORD Launch(const fs::path& program) {
    const std::string name = program.filename().string();
    const std::vector<DWORD> before = PidsNamed(name);
    const std::string file = program.string();
#ifdef _WIN32
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + file + "\"";
    EXPECT_TRUE(CreateProcessA(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
#else
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = "open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    EXPECT_TRUE(ShellExecuteExA(&info)) << GetLastError();
#endif
    DWORD pid = 0;
    EXPECT_TRUE(Eventually([&] {
      for (DWORD p : PidsNamed(name)) {
        if (std::find(before.begin(), before.end(), p) == before.end()) pid = p;
      }
      return pid != 0;
    }));
    started.push_back(pid);
    return pid;
  }

  TempTree tree;
  std::vector<DWORD> started;
};

TEST_F(ProcessControl, StartClientStartsItOnceWithTheDetachFlag) {
  PlaceClient(tree.install, "QRVMgr.exe");
  StartClient(tree.install.string());
  const fs::path marker = tree.install / "client_started.txt";
  ASSERT_TRUE(Eventually([&] { return fs::exists(marker) && !ReadFile(marker).empty(); }));
  std::vector<DWORD> pids = PidsNamed("QRVMgr.exe");
  started = pids;
  ASSERT_EQ(pids.size(), 1u);
  // One start, one parameter, and the updater's current directory.
  EXPECT_EQ(ReadFile(marker), "[-d] " + fs::current_path().string() + "\n");
}

TEST_F(ProcessControl, StartClientWithoutClientStartsNothing) {
  PlaceClient(tree.install, "QRVMgr.exe.old");
  PlaceClient(tree.install, "qrvmgr");
  StartClient(tree.install.string());
  EXPECT_TRUE(PidsNamed("QRVMgr.exe").empty());
  EXPECT_TRUE(PidsNamed("QRVMgr.exe.old").empty());
  EXPECT_FALSE(fs::exists(tree.install / "client_started.txt"));
}

TEST_F(ProcessControl, StopClientEndsTheFirstOfTwo) {
  const fs::path client = PlaceClient(tree.install, "QRVMgr.exe");
  const DWORD a = Launch(client);
  const DWORD b = Launch(client);
  // The first of the two in the snapshot's order.
  DWORD first = 0;
  for (const Process& p : Snapshot()) {
    if (first == 0 && (p.pid == a || p.pid == b)) first = p.pid;
  }
  const DWORD second = first == a ? b : a;
  StopClient(tree.install.string());
  EXPECT_TRUE(Eventually([&] { return !Running(first); }));
  EXPECT_TRUE(Running(second));
}

// A client running from anywhere but this installation is another installation's, however
// near its folder is; the installation itself may be named in any letter case or separator.
TEST_F(ProcessControl, StopClientEndsOnlyThisInstallationsClient) {
  struct Case {
    const char* what;
    fs::path otherDir;
  } cases[] = {
      {"another installation", tree.root / "other"},
      {"a folder whose name begins with the installation's", tree.root / "installx"},
      {"a folder inside the installation", tree.install / "sub"},
  };
  // Placed once: Windows keeps a program's file in use for a moment after it has ended.
  const fs::path client = PlaceClient(tree.install, "QRVMgr.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The other one starts first, so the walk meets it first.
    const DWORD other = Launch(PlaceClient(c.otherDir, "QRVMgr.exe"));
    const DWORD mine = Launch(client);
    StopClient(tree.install.string());
    EXPECT_TRUE(Eventually([&] { return !Running(mine); }));
    EXPECT_TRUE(Running(other));
    // Nor is it stopped from an installation it does not belong to.
    StopClient((tree.root / "elsewhere").string());
    StopClient(std::string());
    EXPECT_TRUE(Running(other));
    StopClient(c.otherDir.string());
    EXPECT_TRUE(Eventually([&] { return !Running(other); }));
  }

  std::string shouted = tree.install.string();
  for (char& ch : shouted) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  std::string slashed = tree.install.string();
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (const std::string& spelling : {shouted, slashed}) {
    SCOPED_TRACE(spelling);
    const DWORD mine = Launch(client);
    StopClient(spelling);
    EXPECT_TRUE(Eventually([&] { return !Running(mine); }));
  }
}

TEST_F(ProcessControl, StopClientMatchesTheWholeNameInAnyCase) {
  struct Case {
    const char* name;
    bool stopped;
  } cases[] = {{"qrvmgr.EXE", true},
               {"QRVMGR.exe", true},
               {"QRVMgr.exe.old", false},
               {"QRVMgr", false},
               {"xQRVMgr.exe", false}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each its own installation, so that one case's client is not another's.
    const fs::path dir = tree.root / ("case" + std::to_string(index++));
    const DWORD pid = Launch(PlaceClient(dir, c.name));
    StopClient(dir.string());
    if (c.stopped) {
      EXPECT_TRUE(Eventually([&] { return !Running(pid); }));
    } else {
      // A second, real client shows that the walk went past the look-alike.
      const DWORD real = Launch(PlaceClient(dir, "QRVMgr.exe"));
      StopClient(dir.string());
      EXPECT_TRUE(Eventually([&] { return !Running(real); }));
      EXPECT_TRUE(Running(pid));
    }
  }
}

TEST_F(ProcessControl, StopClientWithoutClientChangesNothing) {
  const DWORD other = Launch(PlaceClient(tree.install, "QRVMgr.exe.old"));
  StopClient(tree.install.string());
  // A termination takes a moment to land: a real client stopped afterwards, and seen gone,
  // shows that anything the first call ended would be gone by now too.
  const DWORD real = Launch(PlaceClient(tree.install, "QRVMgr.exe"));
  StopClient(tree.install.string());
  EXPECT_TRUE(Eventually([&] { return !Running(real); }));
  EXPECT_TRUE(Running(other));
}

#ifndef _WIN32
// Another user's client of the same installation runs in that user's session: it is not ours to
// stop, even where we could (as root).
TEST_F(ProcessControl, StopClientLeavesAnotherSessionsClient) {
  if (geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
  const fs::path client = PlaceClient(tree.install, "QRVMgr.exe");
  const std::string program = client.string();
  const char* argv[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        "--",      program.c_str(), nullptr};
  pid_t theirs = 0;
  ASSERT_EQ(posix_spawnp(&theirs, "setpriv", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  const DWORD pid = static_cast<DWORD>(theirs);
  // Until setpriv has become the client, the process has setpriv's name.
  ASSERT_TRUE(Eventually([&] {
    for (DWORD p : PidsNamed("QRVMgr.exe")) {
      if (p == pid) return true;
    }
    return false;
  }));
  DWORD session = 0, own = 0;
  ASSERT_TRUE(ProcessIdToSessionId(pid, &session));
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  EXPECT_NE(session, own);

  const DWORD mine = Launch(client);
  StopClient(tree.install.string());
  EXPECT_TRUE(Eventually([&] { return !Running(mine); }));
  EXPECT_TRUE(Running(pid));
  StopClient(tree.install.string());
  EXPECT_TRUE(Running(pid));
  kill(theirs, SIGKILL);
  int status = 0;
  waitpid(theirs, &status, 0);
}
#endif

// What StopClient asks of a process it found: its program file and its session.
TEST_F(ProcessControl, ProcessImageAndSession) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  char image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameA(self, 0, image, &size)) << GetLastError();
  EXPECT_EQ(std::string(image, size), module);
  // A buffer that cannot hold the path and its terminator is refused.
  size = static_cast<DWORD>(std::strlen(module));
  SetLastError(0);
  EXPECT_FALSE(QueryFullProcessImageNameA(self, 0, image, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(self);

  // A handle opened only to terminate may not be asked for the image.
  const fs::path client = PlaceClient(tree.install, "QRVMgr.exe");
  const DWORD pid = Launch(client);
  HANDLE terminateOnly = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  ASSERT_NE(terminateOnly, nullptr);
  size = MAX_PATH;
  SetLastError(0);
  EXPECT_FALSE(QueryFullProcessImageNameA(terminateOnly, 0, image, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(terminateOnly);

  // The client we started runs under our user, in our session, from where we put it.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(process, nullptr);
  size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameA(process, 0, image, &size)) << GetLastError();
  auto windowsForm = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  EXPECT_EQ(windowsForm(std::string(image, size)), windowsForm(client.string()));
  CloseHandle(process);
  DWORD session = 0, own = 0;
  EXPECT_TRUE(ProcessIdToSessionId(pid, &session));
  EXPECT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  EXPECT_EQ(session, own);
}

// The snapshot, as the client search relies on it (the stand-in lists in process-id order).
TEST(ProcessSnapshot, ListsProcessesWithProgramFileNames) {
  const std::vector<Process> processes = Snapshot();
  ASSERT_FALSE(processes.empty());
#ifndef _WIN32
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](const Process& a, const Process& b) { return a.pid < b.pid; }));
#endif
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string self = module;
  self = self.substr(self.find_last_of("\\/") + 1);
  bool found = false;
  for (const Process& p : processes) {
    if (p.pid == GetCurrentProcessId()) {
      found = true;
      EXPECT_EQ(p.exeFile, self);
    }
  }
  EXPECT_TRUE(found);
}

TEST(ProcessSnapshot, RefusesAnEntryOfTheWrongSize) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry = {};
  entry.dwSize = 100;
  EXPECT_FALSE(Process32First(snapshot, &entry));
  entry.dwSize = sizeof(entry);
  EXPECT_TRUE(Process32First(snapshot, &entry));
  CloseHandle(snapshot);
}

TEST(ProcessOpen, NonexistentProcessIsRefused) {
  SetLastError(0);
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessControl, ShellExecuteSplitsParametersAsWindowsDoes) {
  const fs::path client = PlaceClient(tree.install, "QRVMgr.exe");
  struct Case {
    const char* parameters;
    const char* args;
  } cases[] = {
      {"-d", "[-d]"},
      {"  a  b\tc ", "[a][b][c]"},
      {"\"with blank\" x", "[with blank][x]"},
      {"a\\\\\"b c\"", "[a\\b c]"},
      {"a\\\"b", "[a\"b]"},
      {"a\\b\\\\c", "[a\\b\\\\c]"},
      {"\"a\"\"b\"", "[a\"b]"},
  };
  const fs::path marker = tree.install / "client_started.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    fs::remove(marker);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = "open";
    const std::string file = client.string();
    info.lpFile = file.c_str();
    info.lpParameters = c.parameters;
    const std::string dir = tree.root.string();
    info.lpDirectory = dir.c_str();
    ASSERT_TRUE(ShellExecuteExA(&info));
    ASSERT_TRUE(Eventually([&] { return fs::exists(marker) && !ReadFile(marker).empty(); }));
    EXPECT_EQ(ReadFile(marker), std::string(c.args) + " " + tree.root.string() + "\n");
    for (DWORD pid : PidsNamed("QRVMgr.exe")) started.push_back(pid);
    StopClient(tree.install.string());
  }
}

TEST_F(ProcessControl, ShellExecuteOfAMissingProgramFails) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  // Without this flag the system shows its error in a dialog, which waits for a person.
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "open";
  const std::string file = (tree.install / "missing.exe").string();
  info.lpFile = file.c_str();
  EXPECT_FALSE(ShellExecuteExA(&info));
#ifndef _WIN32
  // Windows says ERROR_FILE_NOT_FOUND; Wine, which runs the Windows build here, another code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // ShellExecuteA has no such flag: on Windows it would show the dialog.
  EXPECT_LE(reinterpret_cast<INT_PTR>(
                ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
            32);
#endif
}

}  // namespace
