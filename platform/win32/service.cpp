// The service control manager's calls. Handles are checked against a table, access rights are
// granted as Windows grants them to administrators (everything) and to ordinary users (reading),
// where "administrator" means having the right to write the database folder.
#include "platform/win32/service.h"

#include <signal.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/win32/service_database.h"

namespace win32_standin {
namespace {

struct ScObject {
  bool isService = false;
  DWORD access = 0;
  std::string key;  // services only
};

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}

std::unordered_set<ScObject*>& Table() {
  static std::unordered_set<ScObject*> t;
  return t;
}

SC_HANDLE Register(std::unique_ptr<ScObject> object) {
  std::lock_guard<std::mutex> lock(TableMutex());
  ScObject* raw = object.release();
  Table().insert(raw);
  return reinterpret_cast<SC_HANDLE>(raw);
}

// A copy of the object behind a live handle of the wanted kind; false (ERROR_INVALID_HANDLE)
// otherwise.
bool Lookup(SC_HANDLE handle, bool wantService, ScObject& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Table().find(reinterpret_cast<ScObject*>(handle));
  if (it == Table().end() || (*it)->isService != wantService) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  out = **it;
  return true;
}

constexpr DWORD kManagerWriteRights = SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK |
                                      SC_MANAGER_MODIFY_BOOT_CONFIG | DELETE | WRITE_DAC |
                                      WRITE_OWNER;
constexpr DWORD kServiceWriteRights = SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP |
                                      SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL |
                                      DELETE | WRITE_DAC | WRITE_OWNER;

DWORD MapManagerAccess(DWORD access) {
  if (access & GENERIC_READ) {
    access |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  }
  if (access & GENERIC_WRITE)
    access |= READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (access & GENERIC_EXECUTE) access |= READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (access & GENERIC_ALL) access |= SC_MANAGER_ALL_ACCESS;
  return (access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) |
         SC_MANAGER_CONNECT;
}

DWORD MapServiceAccess(DWORD access) {
  if (access & GENERIC_READ) {
    access |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
              SERVICE_ENUMERATE_DEPENDENTS;
  }
  if (access & GENERIC_WRITE) access |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (access & GENERIC_EXECUTE) {
    access |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
              SERVICE_USER_DEFINED_CONTROL;
  }
  if (access & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
  return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

bool ValidServiceName(const char* name) {
  if (!name || !*name) return false;
  size_t length = std::strlen(name);
  return length <= 256 && !std::strpbrk(name, "/\\");
}

bool SameText(const std::string& a, const std::string& b) {
  return ServiceKey(a) == ServiceKey(b);
}

// The current state of a service, folding in a process that has ended since the last look. The
// run file is brought up to date when the caller may write the database.
DWORD CurrentState(const std::string& key, ServiceRun& run) {
  run = ReadServiceRun(key);
  if (run.pid == 0) return SERVICE_STOPPED;
  if (ServiceProcessAlive(run)) return run.stopRequested ? SERVICE_STOP_PENDING : SERVICE_RUNNING;
  // A process that ends without being asked to has aborted, as the manager sees it.
  run.exitCode = run.stopRequested ? NO_ERROR : ERROR_PROCESS_ABORTED;
  run.pid = 0;
  run.startTime = 0;
  run.stopRequested = false;
  if (CanWriteServiceDatabase()) WriteServiceRun(key, run);
  return SERVICE_STOPPED;
}

void FillStatus(const ServiceConfig& config, DWORD state, const ServiceRun& run,
                SERVICE_STATUS* status) {
  std::memset(status, 0, sizeof *status);
  status->dwServiceType = config.serviceType;
  status->dwCurrentState = state;
  status->dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status->dwWin32ExitCode = state == SERVICE_STOPPED ? run.exitCode : NO_ERROR;
  if (state == SERVICE_STOP_PENDING || state == SERVICE_START_PENDING) status->dwWaitHint = 2000;
}

// A service handle's object and configuration, with the access checked. Sets the last error and
// returns false when the handle is bad, lacks the access or the service is gone.
bool OpenedService(SC_HANDLE handle, DWORD needed, ScObject& object, ServiceConfig& config) {
  if (!Lookup(handle, true, object)) return false;
  if ((object.access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  auto found = ReadServiceConfig(object.key);
  if (!found) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return false;
  }
  config = std::move(*found);
  return true;
}

// Room in a caller's buffer for the strings that follow a structure.
class StringArea {
 public:
  StringArea(LPBYTE buffer, DWORD offset) : buffer_(buffer), offset_(offset) {}
  LPSTR Put(const std::string& text) {
    LPSTR at = reinterpret_cast<LPSTR>(buffer_ + offset_);
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    offset_ += static_cast<DWORD>(text.size() + 1);
    return at;
  }

 private:
  LPBYTE buffer_;
  DWORD offset_;
};

bool CheckBuffer(DWORD needed, DWORD size, LPDWORD pcbBytesNeeded, const void* buffer) {
  *pcbBytesNeeded = needed;
  if (size < needed || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName,
                                DWORD dwDesiredAccess) {
  if (lpMachineName && *lpMachineName) {
    // Only the local machine's manager is reachable.
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (lpDatabaseName && std::strcmp(lpDatabaseName, SERVICES_ACTIVE_DATABASEA) != 0) {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  DWORD access = MapManagerAccess(dwDesiredAccess);
  if ((access & kManagerWriteRights) && !CanWriteServiceDatabase()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto object = std::make_unique<ScObject>();
  object->access = access;
  SC_HANDLE handle = Register(std::move(object));
  SetLastError(NO_ERROR);
  return handle;
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  ScObject manager;
  if (!Lookup(hSCManager, false, manager)) return nullptr;
  if (!lpServiceName) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (!ValidServiceName(lpServiceName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::string key = ServiceKey(lpServiceName);
  DWORD access = MapServiceAccess(dwDesiredAccess);
  {
    ServiceDatabaseLock lock;
    if (!ReadServiceConfig(key)) {
      SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
      return nullptr;
    }
  }
  if ((access & kServiceWriteRights) && !CanWriteServiceDatabase()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto object = std::make_unique<ScObject>();
  object->isService = true;
  object->access = access;
  object->key = key;
  SC_HANDLE handle = Register(std::move(object));
  SetLastError(NO_ERROR);
  return handle;
}

SC_HANDLE WINAPI CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                                LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                                LPCSTR lpServiceStartName, LPCSTR /*lpPassword*/) {
  ScObject manager;
  if (!Lookup(hSCManager, false, manager)) return nullptr;
  if (!(manager.access & SC_MANAGER_CREATE_SERVICE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!lpServiceName) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (!ValidServiceName(lpServiceName) || (lpDisplayName && std::strlen(lpDisplayName) > 256)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Only services of their own or a shared process; drivers have no place here.
  DWORD baseType = dwServiceType & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
  bool validType = baseType == SERVICE_WIN32_OWN_PROCESS || baseType == SERVICE_WIN32_SHARE_PROCESS;
  bool validStart = dwStartType == SERVICE_AUTO_START || dwStartType == SERVICE_DEMAND_START ||
                    dwStartType == SERVICE_DISABLED;
  bool interactiveAccount = !(dwServiceType & SERVICE_INTERACTIVE_PROCESS) || !lpServiceStartName ||
                            SameText(lpServiceStartName, "LocalSystem") ||
                            SameText(lpServiceStartName, ".\\LocalSystem");
  if (!validType || !validStart || dwErrorControl > SERVICE_ERROR_CRITICAL || !lpBinaryPathName ||
      !*lpBinaryPathName || lpdwTagId || !interactiveAccount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }

  ServiceConfig config;
  config.name = lpServiceName;
  config.displayName = lpDisplayName && *lpDisplayName ? lpDisplayName : lpServiceName;
  config.serviceType = dwServiceType;
  config.startType = dwStartType;
  config.errorControl = dwErrorControl;
  config.imagePath = lpBinaryPathName;
  config.loadOrderGroup = lpLoadOrderGroup ? lpLoadOrderGroup : "";
  if (lpDependencies) {
    for (const char* p = lpDependencies; *p; p += std::strlen(p) + 1) {
      config.dependencies += p;
      config.dependencies += '\0';
    }
  }
  config.account = lpServiceStartName && *lpServiceStartName ? lpServiceStartName : "LocalSystem";

  std::string key = ServiceKey(lpServiceName);
  {
    ServiceDatabaseLock lock;
    if (auto existing = ReadServiceConfig(key)) {
      SetLastError(existing->deleted ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
      return nullptr;
    }
    for (const ServiceConfig& other : ReadAllServiceConfigs()) {
      if (SameText(other.displayName, config.displayName) ||
          SameText(other.name, config.displayName)) {
        SetLastError(ERROR_DUPLICATE_SERVICE_NAME);
        return nullptr;
      }
    }
    if (!WriteServiceConfig(key, config)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    ServiceRun fresh;
    WriteServiceRun(key, fresh);
  }
  auto object = std::make_unique<ScObject>();
  object->isService = true;
  object->access = MapServiceAccess(dwDesiredAccess);
  object->key = key;
  SC_HANDLE handle = Register(std::move(object));
  SetLastError(NO_ERROR);
  return handle;
}

BOOL WINAPI ChangeServiceConfig2A(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  ScObject object;
  ServiceConfig config;
  ServiceDatabaseLock lock;
  if (!OpenedService(hService, SERVICE_CHANGE_CONFIG, object, config)) return FALSE;
  if (config.deleted) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return FALSE;
  }
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION && dwInfoLevel != SERVICE_CONFIG_FAILURE_ACTIONS) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!lpInfo) {
    SetLastError(NO_ERROR);
    return TRUE;  // nothing to change
  }
  if (dwInfoLevel == SERVICE_CONFIG_DESCRIPTION) {
    const auto* info = static_cast<const SERVICE_DESCRIPTIONA*>(lpInfo);
    if (info->lpDescription) {
      if (*info->lpDescription)
        config.description = info->lpDescription;
      else
        config.description.reset();
    }
  } else {
    const auto* info = static_cast<const SERVICE_FAILURE_ACTIONSA*>(lpInfo);
    if (info->lpsaActions) {
      for (DWORD i = 0; i < info->cActions; ++i) {
        DWORD type = static_cast<DWORD>(info->lpsaActions[i].Type);
        if (type > SC_ACTION_RUN_COMMAND) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        // Restarting a service on failure is starting it: the handle needs that right too.
        if (type == SC_ACTION_RESTART && !(object.access & SERVICE_START)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return FALSE;
        }
      }
      // Without an action array the count and the reset period are ignored.
      config.actions.assign(info->lpsaActions, info->lpsaActions + info->cActions);
      config.resetPeriod = info->cActions ? info->dwResetPeriod : 0;
    }
    // A null string keeps the old value; an empty one removes it.
    if (info->lpRebootMsg) {
      if (*info->lpRebootMsg)
        config.rebootMessage = info->lpRebootMsg;
      else
        config.rebootMessage.reset();
    }
    if (info->lpCommand) {
      if (*info->lpCommand)
        config.command = info->lpCommand;
      else
        config.command.reset();
    }
  }
  if (!WriteServiceConfig(object.key, config)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI QueryServiceConfigA(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGA lpServiceConfig,
                                DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  ScObject object;
  ServiceConfig config;
  {
    ServiceDatabaseLock lock;
    if (!OpenedService(hService, SERVICE_QUERY_CONFIG, object, config)) return FALSE;
  }
  if (!pcbBytesNeeded) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  DWORD needed = sizeof(QUERY_SERVICE_CONFIGA) +
                 static_cast<DWORD>(config.imagePath.size() + 1 + config.loadOrderGroup.size() + 1 +
                                    config.dependencies.size() + 1 + config.account.size() + 1 +
                                    config.displayName.size() + 1);
  if (!CheckBuffer(needed, cbBufSize, pcbBytesNeeded, lpServiceConfig)) return FALSE;
  std::memset(lpServiceConfig, 0, needed);
  lpServiceConfig->dwServiceType = config.serviceType;
  lpServiceConfig->dwStartType = config.startType;
  lpServiceConfig->dwErrorControl = config.errorControl;
  lpServiceConfig->dwTagId = 0;
  StringArea area(reinterpret_cast<LPBYTE>(lpServiceConfig), sizeof(QUERY_SERVICE_CONFIGA));
  lpServiceConfig->lpBinaryPathName = area.Put(config.imagePath);
  lpServiceConfig->lpLoadOrderGroup = area.Put(config.loadOrderGroup);
  // The dependencies end with an empty name; the bytes are already zero.
  lpServiceConfig->lpDependencies = area.Put(config.dependencies);
  lpServiceConfig->lpServiceStartName = area.Put(config.account);
  lpServiceConfig->lpDisplayName = area.Put(config.displayName);
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI QueryServiceConfig2A(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer,
                                 DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  ScObject object;
  ServiceConfig config;
  {
    ServiceDatabaseLock lock;
    if (!OpenedService(hService, SERVICE_QUERY_CONFIG, object, config)) return FALSE;
  }
  if (!pcbBytesNeeded) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (dwInfoLevel == SERVICE_CONFIG_DESCRIPTION) {
    DWORD needed = sizeof(SERVICE_DESCRIPTIONA) +
                   (config.description ? static_cast<DWORD>(config.description->size() + 1) : 0);
    if (!CheckBuffer(needed, cbBufSize, pcbBytesNeeded, lpBuffer)) return FALSE;
    auto* info = reinterpret_cast<SERVICE_DESCRIPTIONA*>(lpBuffer);
    StringArea area(lpBuffer, sizeof(SERVICE_DESCRIPTIONA));
    info->lpDescription = config.description ? area.Put(*config.description) : nullptr;
  } else if (dwInfoLevel == SERVICE_CONFIG_FAILURE_ACTIONS) {
    DWORD actionsSize = static_cast<DWORD>(config.actions.size() * sizeof(SC_ACTION));
    DWORD needed =
        sizeof(SERVICE_FAILURE_ACTIONSA) + actionsSize +
        (config.rebootMessage ? static_cast<DWORD>(config.rebootMessage->size() + 1) : 0) +
        (config.command ? static_cast<DWORD>(config.command->size() + 1) : 0);
    if (!CheckBuffer(needed, cbBufSize, pcbBytesNeeded, lpBuffer)) return FALSE;
    auto* info = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(lpBuffer);
    std::memset(info, 0, sizeof *info);
    info->dwResetPeriod = config.resetPeriod;
    info->cActions = static_cast<DWORD>(config.actions.size());
    if (!config.actions.empty()) {
      info->lpsaActions = reinterpret_cast<SC_ACTION*>(lpBuffer + sizeof(SERVICE_FAILURE_ACTIONSA));
      std::memcpy(info->lpsaActions, config.actions.data(), actionsSize);
    }
    StringArea area(lpBuffer, sizeof(SERVICE_FAILURE_ACTIONSA) + actionsSize);
    info->lpRebootMsg = config.rebootMessage ? area.Put(*config.rebootMessage) : nullptr;
    info->lpCommand = config.command ? area.Put(*config.command) : nullptr;
  } else {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD /*dwNumServiceArgs*/,
                          LPCSTR* /*lpServiceArgVectors*/) {
  // Start arguments go to a service's main function, which a plain process does not have; the
  // process gets the arguments of its image path only.
  ScObject object;
  ServiceConfig config;
  ServiceDatabaseLock lock;
  if (!OpenedService(hService, SERVICE_START, object, config)) return FALSE;
  if (config.deleted) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return FALSE;
  }
  if (config.startType == SERVICE_DISABLED) {
    SetLastError(ERROR_SERVICE_DISABLED);
    return FALSE;
  }
  ServiceRun run;
  if (CurrentState(object.key, run) != SERVICE_STOPPED) {
    // Running and every pending state alike: an instance is already there.
    SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    return FALSE;
  }
  ServiceRun started;
  DWORD error = SpawnServiceProcess(config.imagePath, started);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  started.exitCode = NO_ERROR;
  if (!WriteServiceRun(object.key, started)) {
    kill(started.pid, SIGKILL);  // a process the manager cannot record would be beyond its reach
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  DWORD needed = 0;
  switch (dwControl) {
    case SERVICE_CONTROL_STOP:
      needed = SERVICE_STOP;
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      needed = SERVICE_PAUSE_CONTINUE;
      break;
    case SERVICE_CONTROL_INTERROGATE:
      needed = SERVICE_INTERROGATE;
      break;
    default:
      if (dwControl >= 128 && dwControl <= 255) {
        needed = SERVICE_USER_DEFINED_CONTROL;
        break;
      }
      ScObject object;
      if (!Lookup(hService, true, object)) return FALSE;
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  ScObject object;
  ServiceConfig config;
  ServiceDatabaseLock lock;
  if (!OpenedService(hService, needed, object, config)) return FALSE;
  if (!lpServiceStatus) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  ServiceRun run;
  DWORD state = CurrentState(object.key, run);
  if (state == SERVICE_STOPPED) {
    FillStatus(config, state, run, lpServiceStatus);
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  if (state != SERVICE_RUNNING) {
    FillStatus(config, state, run, lpServiceStatus);
    SetLastError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    return FALSE;
  }
  if (dwControl == SERVICE_CONTROL_INTERROGATE) {
    FillStatus(config, state, run, lpServiceStatus);
    SetLastError(NO_ERROR);
    return TRUE;
  }
  if (dwControl != SERVICE_CONTROL_STOP) {
    // A service's process accepts the stop control only.
    FillStatus(config, state, run, lpServiceStatus);
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return FALSE;
  }
  run.stopRequested = true;
  if (!WriteServiceRun(object.key, run)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  kill(run.pid, SIGTERM);
  state = CurrentState(object.key, run);
  FillStatus(config, state, run, lpServiceStatus);
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  ScObject object;
  ServiceConfig config;
  ServiceDatabaseLock lock;
  if (!OpenedService(hService, SERVICE_QUERY_STATUS, object, config)) return FALSE;
  if (!lpServiceStatus) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  ServiceRun run;
  DWORD state = CurrentState(object.key, run);
  FillStatus(config, state, run, lpServiceStatus);
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI DeleteService(SC_HANDLE hService) {
  ScObject object;
  ServiceConfig config;
  ServiceDatabaseLock lock;
  if (!OpenedService(hService, DELETE, object, config)) return FALSE;
  if (config.deleted) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return FALSE;
  }
  config.deleted = true;
  if (!WriteServiceConfig(object.key, config)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  std::unique_ptr<ScObject> object;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = Table().find(reinterpret_cast<ScObject*>(hSCObject));
    if (it == Table().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object.reset(*it);
    Table().erase(it);
  }
  if (object->isService) {
    // A service marked for deletion goes once it is stopped and a handle to it is closed.
    ServiceDatabaseLock lock;
    auto config = ReadServiceConfig(object->key);
    ServiceRun run;
    if (config && config->deleted && CurrentState(object->key, run) == SERVICE_STOPPED &&
        CanWriteServiceDatabase()) {
      RemoveService(object->key);
    }
  }
  SetLastError(NO_ERROR);
  return TRUE;
}
