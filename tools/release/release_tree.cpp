#include "tools/release/release_tree.h"

#include <algorithm>
#include <memory>

#include "tools/release/file_system.h"
#include "tools/release/release_rules.h"
#include "tools/release/sha256.h"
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

namespace {

void ReadFolder(Tree& tree, const std::string& root, const std::string& prefix) {
  const std::string folder = prefix.empty() ? root : root + "/" + prefix;
  std::vector<std::string> names;
  std::string error;
  if (!ListFolder(folder, &names, &error)) {
    tree.problems.push_back((prefix.empty() ? root : prefix) + ": " + error);
    return;
  }
  if (names.empty() && !prefix.empty()) tree.empty.push_back(prefix);
  for (const std::string& leaf : names) {
    const std::string name = prefix.empty() ? leaf : prefix + "/" + leaf;
    const std::string path = folder + "/" + leaf;
    // A Linux name may hold a backslash; on Windows it would be a separator.
    if (leaf.find('\\') != std::string::npos) {
      tree.problems.push_back(name +
                              ": a name holding \"\\\", which Windows reads as a folder "
                              "separator");
      continue;
    }
    // Windows opens a device by such a name, wherever it lies: the file cannot even be read.
    if (IsDeviceName(leaf)) {
      tree.problems.push_back(name + ": " + FileNameProblem(leaf, ""));
      continue;
    }
    PathStatus status = StatusOf(path);
    switch (status.kind) {
      case PathKind::Link:
        // A link would install what it points to, read from wherever that is on this machine.
        tree.problems.push_back(name + ": a link (a release tree holds plain files only)");
        break;
      case PathKind::Folder:
        tree.folders.push_back(name);
        ReadFolder(tree, root, name);
        break;
      case PathKind::File:
        tree.files.push_back({name, path, status.size, status.modified});
        break;
      case PathKind::Missing:
        tree.problems.push_back(name + ": listed in its folder but cannot be read");
        break;
      default:
        tree.problems.push_back(name + ": not a plain file");
    }
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads a file in pieces, handing each to take; false when it cannot be read.
template <typename Take>
bool ReadPieces(const std::string& path, Take take) {
  std::unique_ptr<std::FILE, FileCloser> f(OpenFile(path, "rb"));
  if (!f) return false;
  std::vector<char> buffer(1 << 19);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0) take(buffer.data(), n);
  return std::ferror(f.get()) == 0;
}

}  // namespace

Tree ReadTree(const std::string& root) {
  Tree tree;
  ReadFolder(tree, root, "");
  std::sort(tree.files.begin(), tree.files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  std::sort(tree.folders.begin(), tree.folders.end());
  std::sort(tree.empty.begin(), tree.empty.end());
  return tree;
}

std::string FileDigest(const std::string& path) {
  Md5Digest digest;
  if (!ReadPieces(path,
                  [&](const char* p, size_t n) { digest.Update(p, static_cast<uint32_t>(n)); })) {
    return "";
  }
  return digest.HexDigest();
}

bool FileDigests(const std::string& path, std::string* md5, std::string* sha256) {
  Md5Digest m;
  Sha256 s;
  if (!ReadPieces(path, [&](const char* p, size_t n) {
        m.Update(p, static_cast<uint32_t>(n));
        s.Update(p, n);
      })) {
    return false;
  }
  *md5 = m.HexDigest();
  *sha256 = s.HexDigest();
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  if (StatusOf(path).kind != PathKind::File) return false;
  text->clear();
  return ReadPieces(path, [&](const char* p, size_t n) { text->append(p, n); });
}

}  // namespace release
