// The agent as a Windows service program: the service control manager starts it, it notes each
// start and stop, and it runs until the manager sends SERVICE_CONTROL_STOP. The notes go to the
// file DEMO_AGENT_LOG names or, since a service does not inherit the caller's environment, to
// agent.log in the folder above the program's own (the program's folder is replaced on each
// redeployment).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/win32.h"

namespace {

const char kServiceName[] = "TamberinAgentService";

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
SERVICE_STATUS status{};

std::string ProgramDirectory() {
  char path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// The version is the first line of agent_version.txt beside the program, so the demo can tell
// the agent of one package from the next.
std::string Version() {
  std::string version = "unknown";
  if (FILE* f = std::fopen((ProgramDirectory() + "agent_version.txt").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, f)) {
      std::string v(line);
      while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
      if (!v.empty()) version = v;
    }
    std::fclose(f);
  }
  return version;
}

std::string LogPath() {
  if (const char* log = std::getenv("DEMO_AGENT_LOG")) return log;
  std::string dir = ProgramDirectory();
  if (!dir.empty()) dir.pop_back();
  size_t cut = dir.find_last_of("\\/");
  return (cut == std::string::npos ? std::string() : dir.substr(0, cut + 1)) + "agent.log";
}

void Note(const char* event, const std::string& version) {
  if (FILE* f = std::fopen(LogPath().c_str(), "a")) {
    std::fprintf(f, "{\"event\":\"%s\",\"time\":%lld,\"pid\":%lu,\"version\":\"%s\"}\n", event,
                 static_cast<long long>(std::time(nullptr)),
                 static_cast<unsigned long>(GetCurrentProcessId()), version.c_str());
    std::fclose(f);
  }
}

void Report(DWORD state) {
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWin32ExitCode = NO_ERROR;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 3000;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD /*type*/, LPVOID /*data*/, LPVOID /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD /*argc*/, LPSTR* /*argv*/) {
  statusHandle = RegisterServiceCtrlHandlerExA(kServiceName, Control, nullptr);
  if (!statusHandle) return;
  Report(SERVICE_START_PENDING);
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) {
    Report(SERVICE_STOPPED);
    return;
  }
  const std::string version = Version();
  Note("start", version);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(stopEvent, INFINITE);
  Note("stop", version);
  CloseHandle(stopEvent);
  stopEvent = nullptr;
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>(kServiceName), ServiceMain},
                                  {nullptr, nullptr}};
  // Started by anything but the service control manager, it has nothing to do.
  if (!StartServiceCtrlDispatcherA(table)) {
    std::fprintf(stderr, "demo_agent: run as the %s service (error %lu)\n", kServiceName,
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  return 0;
}
