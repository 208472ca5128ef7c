#include "updater/install/agent_service.h"

#include <cstdio>

#include "platform/win32.h"
#include "updater/install/archive_extraction.h"
#include "updater/install/opened_archive.h"
#include "updater/install/service_handle.h"
#include "updater/install/text_compare.h"
#include "updater/util/file_helpers.h"
#include "updater/util/md5.h"
#include "updater/zip/archive_reader.h"

void (*agentExtractionHook)() = nullptr;

namespace {

constexpr int kStopPolls = 100;
constexpr DWORD kStopPollMs = 100;
constexpr DWORD kStopSettleMs = 200;

// Formats into a 260-byte buffer; false when the result would not fit, so that a cut path
// never names some other file.
template <typename... Args>
bool FormatPath(char (&buffer)[MAX_PATH], const char* format, Args... args) {
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return n >= 0 && n < static_cast<int>(sizeof buffer);
}

char SystemDriveLetter() {
  char systemDirectory[MAX_PATH] = {};
  GetSystemDirectoryA(systemDirectory, sizeof systemDirectory);
  return systemDirectory[0] ? systemDirectory[0] : 'C';
}

// Every entry of the archive under the directory, each under its own name.
void ExtractAll(const char* archivePath, const char* directory) {
  OpenedArchive archive(archivePath, nullptr);
  SetArchiveBaseDir(archive.get(), directory);
  if (agentExtractionHook != nullptr) agentExtractionHook();
  ExtractEveryEntry(archive.get(), {archivePath, nullptr, directory}, WorkPool());
}

// The manifest's digest for the agent archive, when it lists it.
const std::string* ListedAgentDigest(const std::map<std::string, std::string>& fileList) {
  for (const auto& [name, digest] : fileList) {
    if (SamePathText(name, kAgentArchiveName)) return &digest;
  }
  return nullptr;
}

}  // namespace

std::string AgentDirectory() {
  char path[MAX_PATH] = {};
  FormatPath(path, "%c:\\Users\\Default\\AppData\\Local\\tbn\\tbn_agent", SystemDriveLetter());
  return path;
}

std::string AgentExecutablePath() {
  char path[MAX_PATH] = {};
  FormatPath(path, "%c:\\Users\\Default\\AppData\\Local\\tbn\\tbn_agent\\tbn_agent.exe",
             SystemDriveLetter());
  return path;
}

void DeployAgent(const std::map<std::string, std::string>& fileList) {
  std::string agentDirectory = AgentDirectory();
  std::string agentExecutable = AgentExecutablePath();
  const std::string installDirectory = ModuleDirectory();
  char archive[MAX_PATH] = {};
  bool archiveFits =
      !installDirectory.empty() &&
      FormatPath(archive, "%s\\resources\\tools\\Agent\\tbn_agent.zip", installDirectory.c_str());

  if (archiveFits) {
    if (const std::string* expected = ListedAgentDigest(fileList)) {
      std::string actual = FileMd5(archive);
      if (!actual.empty() && !SameTextIgnoringCase(actual, *expected)) return;
    }
  }

  if (PathFileExistsA(agentExecutable.c_str())) DeleteFileA(agentExecutable.c_str());
  if (!archiveFits || !PathFileExistsA(archive)) return;
  ExtractAll(archive, agentDirectory.c_str());
}

void RegisterAgentService() {
  if (ServiceExists(kAgentServiceName)) {
    StartNamedService(kAgentServiceName);
    return;
  }
  std::string agentExecutable = AgentExecutablePath();
  if (!PathFileExistsA(agentExecutable.c_str())) return;
  CreateNamedService(kAgentServiceName, kAgentServiceDisplayName, agentExecutable.c_str());
  if (ServiceExists(kAgentServiceName)) StartNamedService(kAgentServiceName);
}

bool ServiceExists(const char* name) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
  return static_cast<bool>(service);
}

int CreateNamedService(const char* name, const char* displayName, const char* imagePath) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return kServiceManagerNotOpened;
  ServiceHandle service(CreateServiceA(manager.get(), name, displayName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                       SERVICE_ERROR_NORMAL, imagePath, nullptr, nullptr, nullptr,
                                       nullptr, nullptr));
  if (!service) return kServiceCreateFailed;

  // Restarted one minute after each failure; the failure count is never reset.
  SC_ACTION actions[3];
  for (SC_ACTION& action : actions) {
    action.Type = SC_ACTION_RESTART;
    action.Delay = 60000;
  }
  SERVICE_FAILURE_ACTIONSA failureActions = {};
  failureActions.dwResetPeriod = 0;
  failureActions.lpRebootMsg = nullptr;
  failureActions.lpCommand = nullptr;
  failureActions.cActions = 3;
  failureActions.lpsaActions = actions;
  if (!ChangeServiceConfig2A(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions)) {
    std::fputs("Set Service Restart failed\n", stdout);
  }
  return kServiceOk;
}

int StartNamedService(const char* name) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return kServiceManagerNotOpened;
  ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_START));
  if (!service) return kServiceNotOpened;
  return StartServiceA(service.get(), 0, nullptr) ? kServiceOk : kServiceCallFailed;
}

int StopNamedService(const char* name) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return kServiceManagerNotOpened;
  ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return kServiceNotOpened;

  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service.get(), &status)) return kServiceCallFailed;
  if (status.dwCurrentState == SERVICE_STOPPED) return kServiceOk;
  if (status.dwCurrentState != SERVICE_RUNNING && status.dwCurrentState != SERVICE_PAUSED) {
    return kServicePending;
  }

  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    if (!QueryServiceStatus(service.get(), &status)) return kServiceCallFailed;
    return status.dwCurrentState == SERVICE_STOPPED ? kServiceOk : kServiceCallFailed;
  }
  QueryServiceStatus(service.get(), &status);
  for (int waits = 0; status.dwCurrentState != SERVICE_STOPPED && waits < kStopPolls; ++waits) {
    Sleep(kStopPollMs);
    QueryServiceStatus(service.get(), &status);
  }
  Sleep(kStopSettleMs);
  return kServiceOk;
}
