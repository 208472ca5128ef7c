// A stand-in for the client: appends one line to "client_started.txt" beside itself (its
// arguments, each in brackets, then its current directory) and then waits to be terminated.
// It ends by itself after ten minutes so that a failed test leaves nothing running for long.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::filesystem::path self(argv[0]);
  std::ofstream out(self.parent_path() / "client_started.txt", std::ios::app | std::ios::binary);
  for (int i = 1; i < argc; ++i) out << '[' << argv[i] << ']';
  out << ' ' << std::filesystem::current_path().string() << '\n';
  out.close();
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}
