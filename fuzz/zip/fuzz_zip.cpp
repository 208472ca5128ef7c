// Opens, lists and extracts an archive given as bytes into a fresh base directory, and fails
// when anything appears outside that directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "updater/zip/archive_reader.h"

namespace fs = std::filesystem;

namespace {

// scratch/ holds the archive and outer/inst/, the base directory; after extraction scratch/
// and outer/ must hold nothing else, and no name may be absolute.
void MakeWritable(const fs::path& root);

// Removed when the run ends normally; a crash leaves it for inspection.
struct ScratchDir {
  fs::path path = fs::temp_directory_path() / ("fuzz-zip-" + std::to_string(getpid()));
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() {
    MakeWritable(path);
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& Scratch() {
  static const ScratchDir dir;
  return dir.path;
}

void MakeWritable(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& scratch = Scratch();
  fs::path archive = scratch / "archive.zip";
  fs::path outer = scratch / "outer";
  fs::path base = outer / "inst";
  MakeWritable(base);
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base);
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  ArchiveHandle* h =
      OpenArchive(archive.string().c_str(), size > 0 && data[0] & 1 ? "pw" : nullptr);
  SetArchiveBaseDir(h, base.string().c_str());
  ArchiveEntry entry{};
  GetArchiveEntry(h, -1, &entry);
  LONG count = entry.index;
  for (LONG i = 0; i < count; ++i) {
    ArchiveEntry e{};
    GetArchiveEntry(h, i, &e);
    size_t length = std::char_traits<char>::length(e.name);
    if (length >= MAX_PATH) std::abort();
    if (length > 0 && (e.name[0] == '/' || e.name[0] == '\\' || e.name[1] == ':')) {
      std::fprintf(stderr, "absolute name: %s\n", e.name);
      std::abort();
    }
    ExtractArchiveEntry(h, i, e.name);
  }
  // Out-of-order requests walk the directory again.
  if (count > 1) {
    ArchiveEntry e{};
    GetArchiveEntry(h, count - 1, &e);
    GetArchiveEntry(h, 0, &e);
  }
  CloseArchive(h);

  for (auto& e : fs::directory_iterator(scratch)) {
    std::string name = e.path().filename().string();
    if (name != "archive.zip" && name != "outer") {
      std::fprintf(stderr, "written outside the base directory: %s\n", e.path().c_str());
      std::abort();
    }
  }
  for (auto& e : fs::directory_iterator(outer)) {
    if (e.path().filename() != "inst") {
      std::fprintf(stderr, "written outside the base directory: %s\n", e.path().c_str());
      std::abort();
    }
  }
  for (auto& e : fs::recursive_directory_iterator(base)) {
    if (e.is_symlink()) {
      std::fprintf(stderr, "link created: %s\n", e.path().c_str());
      std::abort();
    }
  }
  return 0;
}
