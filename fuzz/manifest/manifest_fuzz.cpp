// Any bytes as the manifest text: no crash, no hang, and every name that reaches fileList is a
// relative path inside the installation.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "updater/update_main_form.h"

namespace {

// Checked here independently of the reader's own rule.
bool StaysInside(const std::string& name) {
  if (name.empty()) return true;
  if (name[0] == '\\' || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  if (name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.find_first_not_of(". ") == std::string::npos && part.find("..") != std::string::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::filesystem::path scratch;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader creates the download directory under the documents folder. (The current
  // directory stays: libFuzzer reads its corpus paths relative to it.)
  scratch = std::filesystem::temp_directory_path() / ("manifest_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "documents");
  setenv("XDG_DOCUMENTS_DIR", (scratch / "documents").c_str(), 1);
  setenv("UPDATER_SYSROOT", (scratch / "sysroot").c_str(), 1);
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UpdateMainForm form;
  form.ParseManifest(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& [name, digest] : form.fileList) {
    if (!StaysInside(name)) std::abort();
  }
  if (form.state != kNoState && form.state != Failed) std::abort();
  return 0;
}
