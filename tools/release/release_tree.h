// A release tree: the files of an installation as the release tools see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace release {

struct TreeFile {
  std::string name;  // relative to the tree, UTF-8, "/" between components
  std::filesystem::path path;
  uint64_t size = 0;
};

struct Tree {
  std::vector<TreeFile> files;  // in byte-wise order of the names
  // What keeps the tree from being packed: links, other special files, unreadable folders.
  std::vector<std::string> problems;
};

Tree ReadTree(const std::filesystem::path& root);

// MD5 of a file's content with the updater's digest, or empty when it cannot be read.
std::string FileDigest(const std::filesystem::path& path);

// A path as UTF-8 text, for messages and reports.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& utf8);

}  // namespace release
