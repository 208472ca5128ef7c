// The service operations against the system's service manager: the stand-in's here, Wine's
// under Wine. Nothing here starts a process.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"
#include "updater/install/agent_service.h"

namespace install_test {
namespace {

// The service's failure actions into the buffer. Wine's manager does not report them (it
// answers ERROR_INVALID_LEVEL); the Windows build then notes it and goes without.
bool QueryFailureActions(SC_HANDLE service, std::vector<BYTE>& buffer) {
  DWORD needed = 0;
  QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
#ifdef _WIN32
  if (GetLastError() == ERROR_INVALID_LEVEL) {
    std::printf("note: this service manager does not report failure actions\n");
    return false;
  }
#endif
  EXPECT_GE(needed, sizeof(SERVICE_FAILURE_ACTIONSA)) << GetLastError();
  buffer.assign(std::max<DWORD>(needed, sizeof(SERVICE_FAILURE_ACTIONSA)), 0);
  bool ok = QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &needed);
  EXPECT_TRUE(ok) << GetLastError();
  return ok;
}

class ServiceManager : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    static int serial = 0;
    name_ = "InstallTestService" + std::to_string(Pid()) + "x" + std::to_string(++serial);
    image_ = WindowsForm(install_ / "no_such_agent.exe");
  }
  void TearDown() override {
    // Wine's manager is shared: every service a test made goes again.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager) {
      for (const std::string& name : {name_, name_ + "b"}) {
        if (SC_HANDLE service = OpenServiceA(manager, name.c_str(), DELETE)) {
          DeleteService(service);
          CloseServiceHandle(service);
        }
      }
      CloseServiceHandle(manager);
    }
    InstallFixture::TearDown();
  }

  std::string name_, image_;
};

TEST_F(ServiceManager, CreatedServiceHasTheAgentSettings) {
  ASSERT_FALSE(ServiceExists(name_.c_str()));
  ASSERT_EQ(CreateNamedService(name_.c_str(), "Display of the test", image_.c_str()), 0);
  EXPECT_TRUE(ServiceExists(name_.c_str()));

  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service =
      OpenServiceA(manager, name_.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);

  DWORD needed = 0;
  EXPECT_FALSE(QueryServiceConfigA(service, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGA));
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigA(service, config, needed, &needed));
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_STREQ(config->lpBinaryPathName, image_.c_str());
  EXPECT_STREQ(config->lpServiceStartName, "LocalSystem");
  EXPECT_STREQ(config->lpDisplayName, "Display of the test");

  std::vector<BYTE> actionsBuffer;
  if (QueryFailureActions(service, actionsBuffer)) {
    auto* actions = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(actionsBuffer.data());
    EXPECT_EQ(actions->dwResetPeriod, 0u);
    ASSERT_EQ(actions->cActions, 3u);
    for (DWORD i = 0; i < 3; ++i) {
      EXPECT_EQ(actions->lpsaActions[i].Type, SC_ACTION_RESTART);
      EXPECT_EQ(actions->lpsaActions[i].Delay, 60000u);
    }
  }

  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST_F(ServiceManager, OperationCodes) {
  // Absent service.
  EXPECT_FALSE(ServiceExists(name_.c_str()));
  EXPECT_EQ(StartNamedService(name_.c_str()), 2);
  EXPECT_EQ(StopNamedService(name_.c_str()), 2);
  // Present and stopped: the stop has nothing to do; a second creation fails.
  ASSERT_EQ(CreateNamedService(name_.c_str(), name_.c_str(), image_.c_str()), 0);
  EXPECT_EQ(StopNamedService(name_.c_str()), 0);
  EXPECT_EQ(CreateNamedService(name_.c_str(), (name_ + " again").c_str(), image_.c_str()), 2);
  // The image is missing: the start request fails.
  EXPECT_EQ(StartNamedService(name_.c_str()), 3);
}

TEST_F(ServiceManager, ErrorsAsWindowsReportsThem) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceA(manager, name_.c_str(), SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  SC_HANDLE service =
      CreateServiceA(manager, name_.c_str(), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image_.c_str(), nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(CreateServiceA(manager, name_.c_str(), nullptr, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           image_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  // Names compare without regard to case.
  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SC_HANDLE same = OpenServiceA(manager, upper.c_str(), SERVICE_QUERY_STATUS);
  EXPECT_NE(same, nullptr);
  if (same) CloseServiceHandle(same);

  SERVICE_STATUS status = {};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));

  // Without an action array the failure actions stay as they are.
  SERVICE_FAILURE_ACTIONSA none = {};
  none.dwResetPeriod = 77;
  EXPECT_TRUE(ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &none));
  std::vector<BYTE> buffer;
  if (QueryFailureActions(service, buffer)) {
    auto* actions = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(buffer.data());
    EXPECT_EQ(actions->cActions, 0u);
    EXPECT_EQ(actions->lpsaActions, nullptr);
    EXPECT_EQ(actions->lpRebootMsg, nullptr);
    EXPECT_EQ(actions->lpCommand, nullptr);
  }

  // A handle with query rights only cannot start or stop the service.
  SC_HANDLE reader = OpenServiceA(manager, name_.c_str(), SERVICE_QUERY_STATUS);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(StartServiceA(reader, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ControlService(reader, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(reader);

  // A manager handle is no service handle.
  EXPECT_FALSE(QueryServiceStatus(reinterpret_cast<SC_HANDLE>(manager), &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  EXPECT_TRUE(DeleteService(service));
  EXPECT_EQ(CreateServiceA(manager, name_.c_str(), nullptr, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           image_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  CloseServiceHandle(service);
  // Deleted once its last handle is closed.
  EXPECT_EQ(OpenServiceA(manager, name_.c_str(), SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(manager);
}

// Without a service, and without the agent's executable, nothing is registered.
TEST_F(ServiceManager, RegisterWithoutAgentCreatesNothing) {
  ASSERT_FALSE(fs::exists(HostOf(AgentExecutablePath())));
  RegisterAgentService();
  EXPECT_FALSE(ServiceExists(kAgentServiceName));
}

}  // namespace
}  // namespace install_test
