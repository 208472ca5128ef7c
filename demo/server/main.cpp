// The demo's package server: serves one folder over HTTP on 127.0.0.1, with HEAD and byte
// ranges, and notes every request (method, path, range, status) as a JSON line.
//
//   demo_server ROOT LOGFILE [PORT]
//
// Prints "port N" once it listens (PORT 0 or none: any free port).
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: demo_server ROOT LOGFILE [PORT]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string logPath = argv[2];
  const int wantedPort = argc > 3 ? std::atoi(argv[3]) : 0;

  httplib::Server server;
  if (!server.set_mount_point("/", root)) {
    std::fprintf(stderr, "demo_server: %s is not a directory\n", root.c_str());
    return 1;
  }
  std::mutex logMutex;
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (FILE* f = std::fopen(logPath.c_str(), "a")) {
      std::fprintf(f, "{\"method\":\"%s\",\"path\":\"%s\",\"range\":\"%s\",\"status\":%d}\n",
                   req.method.c_str(), req.path.c_str(), req.get_header_value("Range").c_str(),
                   res.status);
      std::fclose(f);
    }
  });
  int port = wantedPort;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "demo_server: cannot listen\n");
    return 1;
  }
  std::printf("port %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
