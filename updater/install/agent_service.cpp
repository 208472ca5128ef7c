#include "updater/install/agent_service.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/install/archive_extraction.h"
#include "updater/install/backup_directory.h"
#include "updater/install/disk_barrier.h"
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

// Where the agent's earlier files wait while a new agent is deployed, and the private copy of
// the archive that is checked and extracted: both beside the agent directory, in the profile
// only administrators write, so nobody else can change them.
std::string AsideDirectory() {
  return AgentDirectory() + ".~aside";
}

std::string PrivateArchiveCopy() {
  return AgentDirectory() + ".zip.~check";
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every entry of the open archive under the directory, each under its own name, and on the disk
// before the update can commit (the agent kept aside goes once it has); false when one of them
// failed.
bool ExtractAll(ArchiveHandle* archive, const char* archivePath, const char* directory) {
  SetArchiveBaseDir(archive, directory);
  if (agentExtractionHook != nullptr) agentExtractionHook();
  std::vector<std::string> files;
  auto listed = [&](const ArchiveEntry& entry, DWORD code) {
    if (code == kArchiveOk && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
      files.push_back(std::string(directory) + "\\" + entry.name);
  };
  const WorkPool pool;
  const bool extracted = FirstFailure(ExtractEveryEntry(archive, {archivePath, nullptr, directory},
                                                        pool, listed)) == kArchiveOk;
  FlushToDisk(files, pool);
  return extracted;
}

// The manifest's digest for the agent archive, when it lists it.
const std::string* ListedAgentDigest(const std::map<std::string, std::string>& fileList) {
  for (const auto& [name, digest] : fileList) {
    if (SamePathText(name, kAgentArchiveName)) return &digest;
  }
  return nullptr;
}

// True unless the service exists and has a process (running, paused or pending). Asking only
// for its status needs no more than the rights every user has.
bool ServiceStopped(const char* name) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return true;
  ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
  if (!service) return true;
  SERVICE_STATUS status = {};
  return QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_STOPPED;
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

bool KeepAgentAside() {
  const std::string agent = AgentDirectory();
  const std::string aside = AsideDirectory();
  if (Exists(aside)) {
    // An earlier run that has not finished kept the agent it found: that one is owed back.
    // Without a backup owed it is left over from a run that finished, and goes.
    if (BackupRecordExists(BackupDirectoryOf(ModuleDirectory()))) {
      RemoveDirectoryTree(agent);
      return !Exists(agent);
    }
    RemoveDirectoryTree(aside);
    if (Exists(aside)) return false;
  }
  // No agent yet: an empty folder says so, and the rollback puts back that emptiness.
  if (!Exists(agent)) return CreateDirectoryTree(aside) != 0;
  return MoveFileA(agent.c_str(), aside.c_str()) != 0;
}

bool RestoreAgentAside() {
  const std::string agent = AgentDirectory();
  const std::string aside = AsideDirectory();
  DWORD a = GetFileAttributesA(aside.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
      (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  if (ServiceExists(kAgentServiceName)) StopNamedService(kAgentServiceName);
  RemoveDirectoryTree(agent);
  if (Exists(agent) || !MoveFileA(aside.c_str(), agent.c_str())) return false;
  if (ServiceExists(kAgentServiceName)) StartNamedService(kAgentServiceName);
  return true;
}

void DropAgentAside() {
  RemoveDirectoryTree(AsideDirectory());
}

void DeployAgent(const std::map<std::string, std::string>& fileList) {
  // Only an archive that the manifest lists, with its listed digest, is deployed: one it does
  // not list (the release leaves the agent as it is) changes nothing of the agent.
  const std::string* expected = ListedAgentDigest(fileList);
  if (expected == nullptr) return;
  const std::string agentDirectory = AgentDirectory();
  const std::string installDirectory = ModuleDirectory();
  char installed[MAX_PATH] = {};
  if (installDirectory.empty() ||
      !FormatPath(installed, "%s\\resources\\tools\\Agent\\tbn_agent.zip",
                  installDirectory.c_str()) ||
      !PathFileExistsA(installed))
    return;

  // The installation's archive can be changed by others while it is read; its private copy
  // cannot. The copy is opened first, which keeps writers out, and then digested and extracted
  // through that one open file, so the bytes checked are the bytes deployed.
  // An agent still running keeps its folder, as its running program would on Windows: it stays
  // as it is rather than half replaced.
  if (!ServiceStopped(kAgentServiceName)) return;
  const std::string copy = PrivateArchiveCopy();
  DeleteFileA(copy.c_str());
  bool deployed = false;
  if (CopyFileData(installed, copy, nullptr) == 0) {
    OpenedArchive archive(copy.c_str(), nullptr);
    const std::string actual = archive.get() ? FileMd5(copy.c_str()) : std::string();
    if (!actual.empty() && SameTextIgnoringCase(actual, *expected) && KeepAgentAside()) {
      // A fresh folder: files of older agents do not linger.
      CreateDirectoryTree(agentDirectory);
      deployed = ExtractAll(archive.get(), copy.c_str(), agentDirectory.c_str());
      // An agent that is not whole is no agent: the earlier one comes back at once.
      if (!deployed) RestoreAgentAside();
    }
  }
  DeleteFileA(copy.c_str());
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
