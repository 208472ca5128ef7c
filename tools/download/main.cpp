// download URL FILE: downloads URL to FILE as the updater does (resuming from FILE.part), prints
// each progress report as a JSON line, then {"result":N}. Exit status 0 when N is 0, else 1.
// Failures are logged to "log.log" in the current directory.
#include <cstdio>

#include "updater/net/http_client.h"

namespace {

int PrintReport(void* /*userData*/, double speed, double remaining, double percent) {
  std::printf("{\"speed\":%.1f,\"remaining\":%.1f,\"percent\":%.1f}\n", speed, remaining, percent);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download URL FILE\n");
    return 2;
  }
  int result = HttpClient::getInstance()->HttpGet(argv[1], argv[2], nullptr, PrintReport);
  std::printf("{\"result\":%d}\n", result);
  std::fflush(stdout);
  return result == 0 ? 0 : 1;
}
