// The kit's resources: files named relative to the resource path, read from the resource
// archive when one is set.
#pragma once

#include <string>

namespace uikit {

// Reads a resource into `data`. With a resource archive set, the name is looked up in it
// (exactly, then ignoring case); without one, it is a file in the resource path. False with a
// reason in `error` when it cannot be read.
bool ReadResource(const std::string& name, std::string& data, std::string& error);

// Reads a whole file (a Windows path, as the stand-in takes it).
bool ReadWholeFile(const std::string& path, std::string& data);

// Joins a directory and a name with one backslash.
std::string JoinPath(const std::string& dir, const std::string& name);

// Reads an entry of a ZIP archive held in memory.
bool ReadZipEntry(const std::string& archive, const std::string& name, std::string& data,
                  std::string& error);

}  // namespace uikit
