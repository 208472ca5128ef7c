#include "tools/release/release_tree.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "updater/util/md5.h"

namespace fs = std::filesystem;

namespace release {

std::string PathText(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathFromUtf8(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

Tree ReadTree(const fs::path& root) {
  Tree tree;
  std::error_code error;
  fs::recursive_directory_iterator it(root, error);
  if (error) {
    tree.problems.push_back(PathText(root) + ": " + error.message());
    return tree;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    const std::string name = PathText(path.lexically_relative(root));
    fs::file_status status = it->symlink_status(error);
    if (error) break;
    // A link would install what it points to, read from wherever that is on this machine.
    if (fs::is_symlink(status)) {
      tree.problems.push_back(name + ": a link (a release tree holds plain files only)");
      if (fs::is_directory(it->status(error))) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      tree.problems.push_back(name + ": not a plain file");
      continue;
    }
    uint64_t size = it->file_size(error);
    if (error) break;
    tree.files.push_back({name, path, size});
  }
  if (error) tree.problems.push_back(PathText(root) + ": " + error.message());
  std::sort(tree.files.begin(), tree.files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  return tree;
}

std::string FileDigest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  Md5Digest digest;
  std::vector<char> buffer(1 << 19);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return "";
    if (in.gcount() > 0) digest.Update(buffer.data(), static_cast<uint32_t>(in.gcount()));
  }
  return digest.HexDigest();
}

}  // namespace release
