// A release tree: the files and folders of an installation as the release tools see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace release {

struct TreeFile {
  std::string name;  // relative to the tree, UTF-8, "/" between components
  std::string path;  // UTF-8, for the file layer
  uint64_t size = 0;
  int64_t modified = 0;
};

struct Tree {
  std::vector<TreeFile> files;       // in byte-wise order of the names
  std::vector<std::string> folders;  // every folder below the root, in byte-wise order
  std::vector<std::string> empty;    // the folders that hold nothing at all
  // What keeps the tree from being packed: links, other special files, unreadable folders,
  // names Windows would read as a path.
  std::vector<std::string> problems;
};

Tree ReadTree(const std::string& root);

// MD5 of a file's content with the updater's digest, or empty when it cannot be read.
std::string FileDigest(const std::string& path);

// MD5 and SHA-256 of a file in one reading; false when it cannot be read.
bool FileDigests(const std::string& path, std::string* md5, std::string* sha256);

// Reads a whole file; false when it cannot be read or is no plain file.
bool ReadWholeFile(const std::string& path, std::string* text);

// A path as UTF-8 text, for messages and reports, and back.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& utf8);

}  // namespace release
