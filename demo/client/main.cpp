// A stand-in for the streaming client: it notes each start (time, process id, arguments) in the
// file named by DEMO_CLIENT_LOG and then runs until it is ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  if (const char* log = std::getenv("DEMO_CLIENT_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::string args;
      for (int i = 1; i < argc; ++i) {
        if (i > 1) args += ' ';
        args += argv[i];
      }
      rapidjson::StringBuffer line;
      rapidjson::Writer<rapidjson::StringBuffer> w(line);
      w.StartObject();
      w.Key("event");
      w.String("start");
      w.Key("time");
      w.Int64(static_cast<int64_t>(std::time(nullptr)));
      w.Key("pid");
      w.Int(static_cast<int>(getpid()));
      w.Key("args");  // as the client got them, quotes and all
      w.String(args.c_str());
      w.EndObject();
      std::fprintf(f, "%s\n", line.GetString());
      std::fclose(f);
    }
  }
  // Runs until stopped; a day at most, so a forgotten demo does not live for ever.
  for (int i = 0; i < 24 * 3600; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
