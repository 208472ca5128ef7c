// File-system vocabulary of the installation: the module directory, parent paths, directory
// trees and a plain byte copy. Paths are narrow, in the system code page; directories carry no
// trailing backslash. Paths that do not fit the Win32 limit are refused, never cut.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Directory of the running executable without trailing backslash; empty when its path does
// not fit MAX_PATH.
std::string ModuleDirectory();

// The path up to (not including) its last backslash; a forward slash does not count. A path
// without backslash is returned unchanged.
std::string ParentPath(const std::string& path);

// Non-zero when the directory exists afterwards (made with its missing parents), or when the
// path already names a file; 0 on failure. Parents made before a failure stay.
int CreateDirectoryTree(const std::string& path);

// True when a search inside the path finds an entry (so for every existing directory).
bool IsDirectory(const std::string& path);

// Copies the bytes of source onto target (created or emptied). 0 on success; 1 when the source
// cannot be opened; 2 when the target cannot be opened; 3 when a write is short; 4 when reading
// the source fails before its end.
int CopyFileData(const std::string& source, const std::string& target);
// The same copy with its progress lines handed to `progress` instead of standard output, whole
// lines at a time; none are made when `progress` is empty.
using ProgressOutput = std::function<void(const char* text, size_t size)>;
int CopyFileData(const std::string& source, const std::string& target,
                 const ProgressOutput& progress);
// Hands `progress` the lines CopyFileData makes for a whole copy of `size` bytes, for a copy
// made without reading the bytes through the copy.
void ReportCopyProgress(long long size, const ProgressOutput& progress);

// Replaces target with a copy of source without ever truncating it: the copy is written beside
// target and moved over it. 0 on success, else CopyFileData's result, or 5 when the move
// failed; target is then as it was and no copy stays beside it.
int ReplaceWithCopy(const std::string& source, const std::string& target);

// True when a level of base\relative below base (a directory on the way, or the last
// component) is a symbolic link, junction or other reparse point; a level that does not exist
// ends the walk. Either separator divides `relative`.
bool HasLinkBelow(const std::string& base, const std::string& relative);

// Removes the directory with everything in it. A symbolic link, junction or other reparse
// point inside is removed as an entry; its target is never entered. True when the directory
// itself was removed.
bool RemoveDirectoryTree(const std::string& directory);
// The same removal with the entries of each level of the tree tested and deleted on the pool;
// the directories go afterwards, the deepest first. What stays, and the result, are the same.
class WorkPool;
bool RemoveDirectoryTree(const std::string& directory, const WorkPool& pool);
