// Writes the update package with libzip: one entry per file, named with "/" between
// components as ZIP archives name them, deflated unless deflating does not make it smaller
// (then stored).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace release {

struct PackageFile {
  std::string entryName;  // code page bytes, "/" between components
  std::filesystem::path path;
  uint64_t size = 0;
};

// Empty on success, else what went wrong. progress, when set, receives 0..1 while the archive
// is written.
std::string WritePackage(const std::filesystem::path& archive,
                         const std::vector<PackageFile>& files,
                         const std::function<void(double)>& progress);

}  // namespace release
