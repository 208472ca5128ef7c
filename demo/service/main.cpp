// Sets up and inspects the agent service for the demo, as the client's installer would:
//
//   demo_service create NAME IMAGE_PATH    create an auto-start service and start it
//   demo_service query NAME                print {"exists":..,"state":..} as one JSON line
//   demo_service stop NAME                 ask the service to stop
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace {

struct ScHandle {
  SC_HANDLE h;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  ~ScHandle() {
    if (h) CloseServiceHandle(h);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

int Create(const char* name, const char* image) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 1;
  ScHandle service(CreateServiceA(
      manager.h, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
      SERVICE_ERROR_NORMAL, image, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return 2;
  return StartServiceA(service.h, 0, nullptr) ? 0 : 3;
}

int Query(const char* name) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  ScHandle service(manager ? OpenServiceA(manager.h, name, SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.h, &status)) {
    std::printf("{\"exists\":false,\"state\":0}\n");
    return 0;
  }
  std::printf("{\"exists\":true,\"state\":%u}\n", static_cast<unsigned>(status.dwCurrentState));
  return 0;
}

int Stop(const char* name) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  ScHandle service(manager ? OpenServiceA(manager.h, name, SERVICE_STOP) : nullptr);
  SERVICE_STATUS status{};
  return service && ControlService(service.h, SERVICE_CONTROL_STOP, &status) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "create") == 0) return Create(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "query") == 0) return Query(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "stop") == 0) return Stop(argv[2]);
  std::fprintf(stderr, "usage: demo_service create NAME IMAGE | query NAME | stop NAME\n");
  return 2;
}
