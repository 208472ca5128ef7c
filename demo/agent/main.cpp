// A stand-in for the background agent: run as the agent service, it notes each start and stop in
// the file named by DEMO_AGENT_LOG (or agent.log in the current directory) and runs until it is
// asked to end.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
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

// The version is the first line of agent_version.txt beside the program, so the demo can tell
// the agent of one package from the next.
std::string Version(const char* argv0) {
  std::string dir(argv0);
  size_t cut = dir.find_last_of("/\\");
  dir = cut == std::string::npos ? "" : dir.substr(0, cut + 1);
  std::ifstream in(dir + "agent_version.txt");
  std::string line;
  std::getline(in, line);
  return line.empty() ? "unknown" : line;
}

void Note(const char* event, const std::string& version) {
  const char* log = std::getenv("DEMO_AGENT_LOG");
  if (FILE* f = std::fopen(log ? log : "agent.log", "a")) {
    std::fprintf(f, "{\"event\":\"%s\",\"time\":%lld,\"pid\":%d,\"version\":\"%s\"}\n", event,
                 static_cast<long long>(std::time(nullptr)), static_cast<int>(getpid()),
                 version.c_str());
    std::fclose(f);
  }
}
}  // namespace

int main(int, char** argv) {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const std::string version = Version(argv[0]);
  Note("start", version);
  for (int i = 0; i < 24 * 36000 && !stopRequested; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Note("stop", version);
  return 0;
}
