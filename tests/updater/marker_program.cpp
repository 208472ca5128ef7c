// A program that a package carries and that must never run: started, it appends its own path to
// the file $TRUST_MARKER (when set) and to "marker_started.txt" beside itself, and ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int, char** argv) {
  const std::filesystem::path self(argv[0]);
  if (const char* marker = std::getenv("TRUST_MARKER")) {
    std::ofstream(marker, std::ios::app | std::ios::binary) << self.string() << '\n';
  }
  std::ofstream(self.parent_path() / "marker_started.txt", std::ios::app | std::ios::binary)
      << self.string() << '\n';
  return 0;
}
