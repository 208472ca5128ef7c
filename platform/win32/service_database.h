// The service manager's database: a folder "services" in the sysroot holding, per service, a
// configuration file "<key>.conf" and a run file "<key>.run" (the process of a started service
// and the exit code of the last run). The key is the service name in lower case, as service
// names compare without regard to case. Every process of the machine reads and writes the same
// folder under an exclusive lock, so a service started by one process is stopped by another.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/service.h"

namespace win32_standin {

struct ServiceConfig {
  std::string name;
  std::string displayName;
  DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD startType = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
  std::string imagePath;
  std::string loadOrderGroup;
  // Names separated by "\0", each one terminated ("a\0b\0"); empty when there are none.
  std::string dependencies;
  std::string account;
  std::optional<std::string> description;
  // Failure actions; absent strings are reported as null pointers.
  DWORD resetPeriod = 0;
  std::optional<std::string> rebootMessage;
  std::optional<std::string> command;
  std::vector<SC_ACTION> actions;
  // Marked for deletion: removed once it is stopped and its handle closed.
  bool deleted = false;
};

struct ServiceRun {
  pid_t pid = 0;                     // 0 when no process is recorded
  unsigned long long startTime = 0;  // the process's start time, against reuse of the pid
  bool stopRequested = false;
  DWORD exitCode = ERROR_SERVICE_NEVER_STARTED;
};

// The database folder (host path), created when missing and possible.
std::string ServiceDatabaseDirectory();

// Whether the caller may write the database: the right that full access needs.
bool CanWriteServiceDatabase();

// Key of a service name (lower case).
std::string ServiceKey(const std::string& name);

// Holds the database's lock file for the lifetime of the object. Callers without the right to
// write still take it (a shared open of the lock file suffices for the lock).
class ServiceDatabaseLock {
 public:
  ServiceDatabaseLock();
  ~ServiceDatabaseLock();
  ServiceDatabaseLock(const ServiceDatabaseLock&) = delete;
  ServiceDatabaseLock& operator=(const ServiceDatabaseLock&) = delete;

 private:
  int fd_ = -1;
};

std::optional<ServiceConfig> ReadServiceConfig(const std::string& key);
bool WriteServiceConfig(const std::string& key, const ServiceConfig& config);
std::vector<ServiceConfig> ReadAllServiceConfigs();
ServiceRun ReadServiceRun(const std::string& key);
bool WriteServiceRun(const std::string& key, const ServiceRun& run);
// Removes the configuration and run files of a service.
void RemoveService(const std::string& key);

// Whether the recorded process still runs (a zombie counts as ended).
bool ServiceProcessAlive(const ServiceRun& run);
// The start time of a process as /proc reports it, 0 when it cannot be read.
unsigned long long ProcessStartTime(pid_t pid);

// Starts the image path as a detached process (own session, standard streams on /dev/null, the
// system directory as its current directory). On success fills pid and start time and returns
// 0; otherwise returns the Win32 error code.
DWORD SpawnServiceProcess(const std::string& imagePath, ServiceRun& run);

}  // namespace win32_standin
