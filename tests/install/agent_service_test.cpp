// The agent and its service with real processes: the test agent runs as the service, and the
// no-rights case runs the steps as an unprivileged user.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"
#include "updater/install/agent_service.h"
#include "updater/util/md5.h"

namespace install_test {
namespace {

class AgentService : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    agentDir_ = HostOf(AgentDirectory());
    agentExe_ = HostOf(AgentExecutablePath());
    download_ = documents_ / "tbn" / "update";
    fs::create_directories(download_);
    fs::copy_file(DataDir() / "agent_package.zip", download_ / "pkg.zip");
  }

  void TearDown() override {
    // No agent outlives its test: those still running (their command line names the agent)
    // are ended.
    std::vector<int> started = Pids("start");
    for (int pid : Pids("start", Aside())) started.push_back(pid);
    for (int pid : started) {
      std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find("tbn_agent") != std::string::npos) kill(pid, SIGKILL);
    }
    InstallFixture::TearDown();
  }

  // The default profile's AppData\Local\tbn, which the reader does not create.
  void MakeAgentParent() { fs::create_directories(agentDir_.parent_path()); }

  // An agent deployed by an earlier update.
  void DeployOldAgent() {
    MakeAgentParent();
    fs::create_directories(agentDir_);
    fs::copy_file(DataDir() / "tbn_agent.exe", agentExe_);
    WriteFile(agentDir_ / "agent_version.txt", "agent v1");
  }

  // The agent archive of the installation, as an earlier package left it.
  void InstallAgentArchive() {
    fs::path archive = install_ / "resources" / "tools" / "Agent" / "tbn_agent.zip";
    fs::create_directories(archive.parent_path());
    fs::copy_file(DataDir() / "tbn_agent.zip", archive);
  }

  // The agent folder kept aside while a new agent is deployed.
  fs::path Aside() const { return agentDir_.string() + ".~aside"; }

  // Pids noted by the agents of a folder for an event ("start" or "stop"), in order.
  std::vector<int> Pids(const std::string& event, const fs::path& dir = fs::path()) {
    std::vector<int> pids;
    std::istringstream in(ReadFile((dir.empty() ? agentDir_ : dir) / "agent.log"));
    std::string word;
    int pid = 0;
    while (in >> word >> pid) {
      if (word == event) pids.push_back(pid);
    }
    return pids;
  }

  // Waits for a condition that the agent brings about on its own time; false when it has not
  // come within a generous bound (the test then fails rather than hangs).
  template <typename Condition>
  static bool WaitFor(Condition condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  DWORD State() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager ? OpenServiceA(manager, kAgentServiceName, SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status = {};
    bool ok = service && QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return ok ? status.dwCurrentState : 0;
  }

  // A service made by the client's installer, with settings of its own.
  void CreateOwnService(bool start) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service =
        CreateServiceA(manager, kAgentServiceName, "Installer's display name", SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                       AgentExecutablePath().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    if (start) {
      ASSERT_TRUE(StartServiceA(service, 0, nullptr));
      ASSERT_TRUE(WaitFor([this] { return Pids("start").size() == 1; }));
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }

  struct Config {
    DWORD startType = 0, errorControl = 0;
    std::string image, account, display;
    DWORD resetPeriod = 0;
    std::vector<SC_ACTION> actions;
  };

  Config ReadConfig() {
    Config c;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceA(manager, kAgentServiceName, SERVICE_QUERY_CONFIG);
    EXPECT_NE(service, nullptr);
    if (!service) return c;
    DWORD needed = 0;
    QueryServiceConfigA(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    auto* q = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (QueryServiceConfigA(service, q, needed, &needed)) {
      c.startType = q->dwStartType;
      c.errorControl = q->dwErrorControl;
      c.image = q->lpBinaryPathName;
      c.account = q->lpServiceStartName;
      c.display = q->lpDisplayName;
    }
    QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
    std::vector<BYTE> actions(needed);
    auto* fa = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(actions.data());
    if (QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, actions.data(), needed,
                             &needed)) {
      c.resetPeriod = fa->dwResetPeriod;
      c.actions.assign(fa->lpsaActions, fa->lpsaActions + fa->cActions);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return c;
  }

  // What a release of agent_package.zip lists: a.dll and the agent archive, with their digests.
  static std::map<std::string, std::string> PackageList() {
    return {{"a.dll", "49746909ac6ede6a7a85f557a212a066"},
            {kAgentArchiveName, FileMd5(WindowsForm(DataDir() / "tbn_agent.zip").c_str())}};
  }

  RunnerResult Steps(const std::vector<std::string>& steps,
                     const std::map<std::string, std::string>& fileList = PackageList(),
                     const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> args = {"--list",         WriteFileList(fileList).string(),
                                     "--download-dir", WindowsForm(download_),
                                     "--zip",          "pkg.zip"};
    args.insert(args.end(), steps.begin(), steps.end());
    return Run(PlaceRunner("updater.exe"), args, wrapper);
  }

  fs::path agentDir_, agentExe_, download_;
};

TEST_F(AgentService, AbsentServiceIsCreatedWithItsSettingsAndStarted) {
  MakeAgentParent();
  RunnerResult r = Steps({"apply"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v2");
  EXPECT_TRUE(ServiceExists(kAgentServiceName));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(WaitFor([this] { return Pids("start").size() == 1; }));

  Config c = ReadConfig();
  EXPECT_EQ(c.startType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(c.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(c.image, "C:\\Users\\Default\\AppData\\Local\\tbn\\tbn_agent\\tbn_agent.exe");
  EXPECT_EQ(c.account, "LocalSystem");
  EXPECT_EQ(c.display, "Tamberin 基础服务");
  EXPECT_EQ(c.resetPeriod, 0u);
  ASSERT_EQ(c.actions.size(), 3u);
  for (const SC_ACTION& a : c.actions) {
    EXPECT_EQ(a.Type, SC_ACTION_RESTART);
    EXPECT_EQ(a.Delay, 60000u);
  }
}

TEST_F(AgentService, RunningServiceIsStoppedRedeployedAndStartedWithItsOwnSettings) {
  DeployOldAgent();
  CreateOwnService(/*start=*/true);
  const int oldPid = Pids("start")[0];

  RunnerResult r = Steps({"apply"});
  ASSERT_EQ(r.exitCode, 0);
  // Stopped (the agent noted its end before its folder was kept aside), deployed into a fresh
  // folder, started again.
  EXPECT_EQ(Pids("stop", Aside()), std::vector<int>{oldPid});
  ASSERT_TRUE(WaitFor([this] { return Pids("start").size() == 1; }));
  EXPECT_NE(Pids("start")[0], oldPid);
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v2");
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));

  Config c = ReadConfig();
  EXPECT_EQ(c.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(c.errorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
  EXPECT_EQ(c.display, "Installer's display name");
  EXPECT_TRUE(c.actions.empty());
}

TEST_F(AgentService, StoppedServiceIsStartedAfterDeployment) {
  DeployOldAgent();
  CreateOwnService(/*start=*/false);
  EXPECT_EQ(StopNamedService(kAgentServiceName), 0);
  RunnerResult r = Steps({"apply"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v2");
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(WaitFor([this] { return Pids("start").size() == 1; }));
}

// A rollback puts the agent folder kept aside back and starts the service again; it deploys
// nothing from the installation, whose archive it restores like any other file.
TEST_F(AgentService, RollbackPutsTheKeptAsideAgentBack) {
  DeployOldAgent();
  fs::path archive = install_ / "resources" / "tools" / "Agent" / "tbn_agent.zip";
  fs::create_directories(archive.parent_path());
  fs::copy_file(DataDir() / "tbn_agent_v1.zip", archive);
  WriteFile(install_ / "a.dll", "old a");
  WriteFile(install_ / "c.dll", "old c");
  CreateOwnService(/*start=*/true);
  // The package passes its check; c.dll, which it does not carry, fails the verification.
  std::map<std::string, std::string> list = PackageList();
  list["c.dll"] = "00000000000000000000000000000000";
  ASSERT_EQ(Steps({"backup", "apply"}, list).exitCode, 0);
  // The update's agent runs, in its own folder, before the rollback asks it to stop.
  ASSERT_TRUE(WaitFor([this] { return Pids("start").size() == 1; }));
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v2");
  RunnerResult r = Steps({"verify", "rollback"}, list);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("verifyOk"), "0");
  EXPECT_EQ(r.Get("notRestored"), "");
  EXPECT_EQ(ReadFile(archive), ReadFile(DataDir() / "tbn_agent_v1.zip"));
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v1");
  EXPECT_FALSE(fs::exists(Aside()));
  // The old folder's own log: started as v1, stopped for the update, started again.
  ASSERT_TRUE(WaitFor([this] { return Pids("start").size() == 2; }));
  EXPECT_EQ(Pids("stop").size(), 1u);
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(AgentService, StopPendingServiceIsNotAskedAgainAndTheStepsGoOn) {
  DeployOldAgent();
  CreateOwnService(/*start=*/true);
  WriteFile(agentDir_ / "linger", "");
  {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, kAgentServiceName, SERVICE_STOP);
    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    // A service that is stopping accepts no further control.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  EXPECT_EQ(StopNamedService(kAgentServiceName), 4);

  RunnerResult r = Steps({"apply", std::string("start:") + kAgentServiceName});
  ASSERT_EQ(r.exitCode, 0);
  // An agent that is still running is left whole, as its running program would be on Windows.
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v1");
  EXPECT_FALSE(fs::exists(Aside()));
  EXPECT_EQ(r.Get(std::string("start:") + kAgentServiceName), "3");  // an instance is there
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOP_PENDING));

  fs::remove(agentDir_ / "linger");
  EXPECT_TRUE(WaitFor([this] { return State() == SERVICE_STOPPED; }));
  EXPECT_EQ(Pids("start").size(), 1u);
}

// A listed agent archive missing from the installation changes nothing of the agent: its files
// stay, and the service is only started.
TEST_F(AgentService, MissingAgentArchiveChangesNothingOfTheAgent) {
  DeployOldAgent();
  fs::copy_file(DataDir() / "not_a_zip.zip", download_ / "pkg.zip",
                fs::copy_options::overwrite_existing);
  RunnerResult r = Steps({"apply", std::string("exists:") + kAgentServiceName});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v1");
  EXPECT_TRUE(fs::exists(agentExe_));
  EXPECT_FALSE(fs::exists(Aside()));
  EXPECT_EQ(r.Get(std::string("exists:") + kAgentServiceName), "1");
  EXPECT_TRUE(WaitFor([this] { return Pids("start").size() == 1; }));
}

TEST_F(AgentService, MissingParentOfTheAgentDirectoryLeavesNoAgent) {
  RunnerResult r = Steps({"apply", std::string("exists:") + kAgentServiceName});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_FALSE(fs::exists(agentDir_));
  EXPECT_EQ(r.Get(std::string("exists:") + kAgentServiceName), "0");
  EXPECT_EQ(Content(install_ / "a.dll"), "new a");  // the package itself was extracted
}

// An exception inside the agent archive's extraction still closes the archive: the file can be
// deleted afterwards by the same process.
TEST_F(AgentService, ArchiveIsClosedWhenItsExtractionRaises) {
  MakeAgentParent();
  InstallAgentArchive();
  const std::string archive = std::string("delete:") + kAgentArchiveName;
  RunnerResult r = Steps({"--fail-agent-extraction", "deploy", archive});
  EXPECT_EQ(r.exitCode, 0);  // a leaked reader fails the run under the leak checker too
  EXPECT_EQ(r.Get("deploy.threw"), "1");
  EXPECT_EQ(r.Get(archive), "1");
  EXPECT_FALSE(fs::exists(install_ / "resources" / "tools" / "Agent" / "tbn_agent.zip"));
}

struct DigestCase {
  const char* label;
  bool listed;
  std::string digest;  // "" for the archive's true digest
  bool upperCase;
  bool deployed;
};

void PrintTo(const DigestCase& c, std::ostream* os) {
  *os << c.label;
}

class AgentDigest : public AgentService, public ::testing::WithParamInterface<DigestCase> {};

// Only code that passes its check is deployed: an archive that the manifest does not list, or
// whose digest differs from the listed one, leaves the old agent as it is.
TEST_P(AgentDigest, OnlyAnArchiveThatPassesItsCheckIsDeployed) {
  const DigestCase& c = GetParam();
  DeployOldAgent();
  InstallAgentArchive();
  std::string digest = c.digest;
  if (digest.empty()) {
    digest = FileMd5((DataDir() / "tbn_agent.zip").string().c_str());
    if (c.upperCase) {
      for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
  }
  std::map<std::string, std::string> list;
  if (c.listed) list["resources\\tools\\Agent\\tbn_agent.zip"] = digest;
  RunnerResult r = Steps({"deploy"}, list);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), c.deployed ? "agent v2" : "agent v1");
  EXPECT_TRUE(fs::exists(agentExe_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentDigest,
    ::testing::Values(DigestCase{"NotListed", false, "", false, false},
                      DigestCase{"ListedAndMatching", true, "", false, true},
                      DigestCase{"ListedInUpperCase", true, "", true, true},
                      DigestCase{"ListedAndDiffering", true, "0123456789abcdef0123456789abcdef",
                                 false, false}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.label; });

// The service manager's own answers for a service's process.
TEST_F(AgentService, ProcessStatesAsTheManagerReportsThem) {
  DeployOldAgent();
  CreateOwnService(/*start=*/true);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(manager, kAgentServiceName, SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  // A process that ends unasked has aborted.
  kill(Pids("start")[0], SIGKILL);
  EXPECT_TRUE(WaitFor([this] { return State() == SERVICE_STOPPED; }));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));

  // Started again and stopped on request: exit code 0.
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_TRUE(WaitFor([this] { return Pids("start").size() == 2; }));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitFor([this] { return State() == SERVICE_STOPPED; }));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Without the rights to write the service database nothing of the service side succeeds; the
// files are handled as far as the file system lets an ordinary user.
TEST_F(AgentService, WithoutRightsNoServiceOperationSucceeds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a step as another user";
  DeployOldAgent();
  CreateOwnService(/*start=*/true);
  const int pid = Pids("start")[0];
  // The user may write the installation and its own output, not the default profile.
  for (const fs::path& p : {root_, install_}) {
    fs::permissions(p, fs::perms::all);
  }
  const std::string name = kAgentServiceName;
  RunnerResult r =
      Steps({"status:" + name, "exists:" + name, "stop:" + name, "start:" + name,
             "create:Other:" + AgentExecutablePath(), "apply"},
            PackageList(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_EQ(r.exitCode, 0) << "the runner did not run as the unprivileged user";
  // Reading is open to every user; the rest needs full access to the manager.
  EXPECT_EQ(r.Get("status:" + name), std::to_string(SERVICE_RUNNING));
  EXPECT_EQ(r.Get("exists:" + name), "0");
  EXPECT_EQ(r.Get("stop:" + name), "1");
  EXPECT_EQ(r.Get("start:" + name), "1");
  EXPECT_EQ(r.Get("create:Other"), "1");
  // The package went where the user may write; the agent stayed as it was, still running.
  EXPECT_EQ(Content(install_ / "a.dll"), "new a");
  EXPECT_EQ(Content(agentDir_ / "agent_version.txt"), "agent v1");
  EXPECT_TRUE(fs::exists(agentExe_));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Pids("start"), std::vector<int>{pid});
  EXPECT_TRUE(Pids("stop").empty());
}

}  // namespace
}  // namespace install_test
