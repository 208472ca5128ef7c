// The demo's package server: serves one folder over HTTP on 127.0.0.1, with HEAD and byte
// ranges, and notes every request (method, path, range, status) as a JSON line.
//
//   demo_server ROOT LOGFILE [PORT [BYTES_PER_SECOND]]
//
// Prints "port N" once it listens (PORT 0 or none: any free port). With a rate, file bodies are
// sent no faster than that, so a person can watch the download.
#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Serves ROOT/path at a limited rate; the library answers HEAD and byte ranges from the length.
void ServeThrottled(httplib::Server& server, const std::string& root, long rate) {
  server.Get(
      R"(/([A-Za-z0-9._-]+))", [root, rate](const httplib::Request& req, httplib::Response& res) {
        auto file =
            std::make_shared<std::ifstream>(root + "/" + req.matches[1].str(), std::ios::binary);
        if (!*file) {
          res.status = 404;
          return;
        }
        file->seekg(0, std::ios::end);
        const size_t length = static_cast<size_t>(file->tellg());
        res.set_header("Accept-Ranges", "bytes");
        res.set_content_provider(
            length, "application/zip",
            [file, rate](size_t offset, size_t want, httplib::DataSink& sink) {
              const size_t chunk = std::min<size_t>(want, std::max<long>(rate / 20, 1));
              std::string buf(chunk, '\0');
              file->seekg(static_cast<std::streamoff>(offset));
              file->read(buf.data(), static_cast<std::streamsize>(chunk));
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              return sink.write(buf.data(), static_cast<size_t>(file->gcount()));
            });
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: demo_server ROOT LOGFILE [PORT]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string logPath = argv[2];
  const int wantedPort = argc > 3 ? std::atoi(argv[3]) : 0;
  const long rate = argc > 4 ? std::atol(argv[4]) : 0;

  httplib::Server server;
  if (rate > 0) {
    ServeThrottled(server, root, rate);
  } else if (!server.set_mount_point("/", root)) {
    std::fprintf(stderr, "demo_server: %s is not a directory\n", root.c_str());
    return 1;
  }
  std::mutex logMutex;
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (FILE* f = std::fopen(logPath.c_str(), "a")) {
      // The path and range are the client's: written escaped, as JSON strings.
      rapidjson::StringBuffer line;
      rapidjson::Writer<rapidjson::StringBuffer> w(line);
      w.StartObject();
      w.Key("method");
      w.String(req.method.c_str());
      w.Key("path");
      w.String(req.path.c_str());
      w.Key("range");
      w.String(req.get_header_value("Range").c_str());
      w.Key("status");
      w.Int(res.status);
      w.EndObject();
      std::fprintf(f, "%s\n", line.GetString());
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
