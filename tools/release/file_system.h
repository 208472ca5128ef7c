// The release tools' one way to the file system. Paths and names are UTF-8 on every system;
// Windows is reached through its wide calls, so a folder or file named in any script opens
// whatever the system's code page is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace release {

enum class PathKind { Missing, File, Folder, Link, Other };

struct PathStatus {
  PathKind kind = PathKind::Missing;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
};

// What is at a path, without following a link there.
PathStatus StatusOf(const std::string& path);

// The names in a folder, without "." and "..", in no particular order. False with the reason
// when the folder cannot be listed.
bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error);

// fopen with a UTF-8 path; mode as fopen takes it ("rb", "wb").
std::FILE* OpenFile(const std::string& path, const char* mode);

// The folder and every missing parent. False with the reason.
bool MakeFolders(const std::string& path, std::string* error);

// Renames a file, replacing an existing target.
bool RenameFile(const std::string& from, const std::string& to, std::string* error);

// Removes a file, or an empty folder.
bool RemovePath(const std::string& path);

// The path made absolute and lexically normal ("." and ".." resolved), "/" between
// components, links resolved as far as the path exists.
std::string AbsolutePath(const std::string& path);

// Whether the file system compares names without regard to letter case.
bool NamesIgnoreCase();

// The program's arguments as UTF-8, argv[0] first. On Windows they are read from the wide
// command line, since the narrow argv has already lost what the code page cannot hold.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The path in the narrow form that the updater's own readers take (the system's code page on
// Windows), or empty when that code page cannot name it.
std::string NarrowSystemPath(const std::string& path);

}  // namespace release
