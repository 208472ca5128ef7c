// A tiny agent for the service tests: it notes "start <pid>" in agent.log beside itself and runs
// until it is asked to stop; then it notes "stop <pid>" and ends. While a file "linger" lies
// beside it, it stays on after the stop request (a service slow to stop) until that file is gone.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) {
  stopRequested = true;
}

void Note(const std::filesystem::path& log, const char* event) {
  if (FILE* f = std::fopen(log.string().c_str(), "a")) {
    std::fprintf(f, "%s %d\n", event, static_cast<int>(getpid()));
    std::fclose(f);
  }
}

}  // namespace

int main(int, char** argv) {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const std::filesystem::path dir = std::filesystem::path(argv[0]).parent_path();
  Note(dir / "agent.log", "start");
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (std::filesystem::exists(dir / "linger")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Note(dir / "agent.log", "stop");
  return 0;
}
