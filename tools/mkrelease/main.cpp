// mkrelease: makes an update's package and its manifest from two release trees.
//
//   mkrelease --from OLD_TREE --to NEW_TREE --name NAME --version V --client-version C
//             --base-url URL [--notes FILE] [--need-update] [--full-package URL]
//             [--code-page 936|65001] [--install-dir DIR] --out DIR
//
// Writes DIR/<NAME>_<V>.zip with the files of NEW_TREE that differ from OLD_TREE (all of them
// without --from) and DIR/manifest.json, the manifest as the client passes it on the command
// line. Exit 0 when both are written, 1 when the release is refused (each reason is printed),
// 2 for a wrong command line or a failure to read or write; on 1 and 2 nothing is left in DIR.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <system_error>

#include "tools/release/arguments.h"
#include "tools/release/code_page.h"
#include "tools/release/package_writer.h"
#include "tools/release/release_rules.h"
#include "tools/release/release_tree.h"

namespace fs = std::filesystem;
using namespace release;

namespace {

constexpr const char* kUsage =
    "usage: mkrelease [--from OLD_TREE] --to NEW_TREE --name NAME --version V\n"
    "                 --client-version C --base-url URL [--notes FILE] [--need-update]\n"
    "                 [--full-package URL] [--code-page 936|65001] [--install-dir DIR]\n"
    "                 --out DIR\n";

// The updater moves its own executable aside on every update and takes the package's in its
// place: a package without one leaves the installation without an updater.
constexpr const char* kUpdater = "updater.exe";

struct Release {
  unsigned codePage = kGbk;
  std::string installDir = kDefaultInstallDir;
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// A text in the code page, or a problem naming where the conversion failed.
std::string InCodePage(Release& release, const std::string& utf8, const std::string& what,
                       bool lineAndColumn = false) {
  Conversion converted = FromUtf8(utf8, release.codePage);
  if (converted.ok) return converted.text;
  std::string where;
  if (lineAndColumn) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < converted.offset; ++i) {
      if (utf8[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    where = " at line " + std::to_string(line) + ", column " + std::to_string(column);
  }
  release.problems.push_back(what + where + ": " + converted.problem);
  return "";
}

bool ReadText(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return !in.bad();
}

struct ManifestFields {
  bool needUpdate = false;
  std::string fullPackage, clientVersion, version, baseUrl, notes, zipName;
  uint64_t size = 0;
  std::vector<std::pair<std::string, std::string>> files;  // manifest name, digest
};

// One line, members in the order the updater's documentation shows them; the strings are the
// code page's bytes, written unescaped, since the updater copies them byte for byte.
std::string ManifestText(const ManifestFields& m) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto string = [&](const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  w.StartObject();
  w.Key("update_cfg");
  w.StartObject();
  w.Key("NeedUpdate");
  w.Int(m.needUpdate ? 1 : 0);
  if (!m.fullPackage.empty()) {
    w.Key("FullPackageAddress");
    string(m.fullPackage);
  }
  w.Key("ClientVersion");
  string(m.clientVersion);
  w.Key("UpdateInfo");
  w.StartObject();
  w.Key("Version");
  string(m.version);
  w.Key("UpdateDomainUrl");
  string(m.baseUrl);
  w.Key("UpdateLog");
  string(m.notes);
  w.EndObject();
  w.EndObject();
  w.Key("update_info");
  w.StartObject();
  w.Key("update_zip_file_name");
  string(m.zipName);
  w.Key("size");
  w.Uint64(m.size);
  w.Key("file_list");
  w.StartArray();
  for (const auto& [name, md5] : m.files) {
    w.StartObject();
    w.Key("file_name");
    string(name);
    w.Key("md5");
    string(md5);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void CheckCommandLine(Release& release, const std::string& manifest) {
  Conversion utf8 = ToUtf8(manifest, release.codePage);
  size_t length = CommandLineLength(utf8.ok ? utf8.text : manifest, release.installDir);
  if (length > kCommandLineLimit) {
    release.problems.push_back(
        "the manifest is too long for the Windows command line: " + std::to_string(length) +
        " characters with the updater's path, " + std::to_string(kCommandLineLimit) + " at most");
  }
}

bool Terminal() {
  return isatty(fileno(stderr)) != 0;
}

// Removes what this run wrote into the output folder, and the folder when this run made it.
struct Output {
  fs::path dir;
  bool made = false;
  std::vector<fs::path> temporaries;
  bool done = false;

  ~Output() {
    if (done) return;
    std::error_code ignored;
    for (const fs::path& p : temporaries) fs::remove(p, ignored);
    if (made) fs::remove(dir, ignored);
  }
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "mkrelease: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args =
      ParseArguments(argc, argv,
                     {"--from", "--to", "--name", "--version", "--client-version", "--base-url",
                      "--notes", "--full-package", "--code-page", "--install-dir", "--out"},
                     {"--need-update"});
  for (const char* required :
       {"--to", "--name", "--version", "--client-version", "--base-url", "--out"}) {
    if (args.error.empty() && !args.Has(required))
      args.error = std::string(required) + " is missing";
  }
  if (args.error.empty() && !args.plain.empty()) args.error = "unexpected " + args.plain[0];
  if (!args.error.empty()) {
    std::fprintf(stderr, "mkrelease: %s\n%s", args.error.c_str(), kUsage);
    return 2;
  }

  Release release;
  const std::string codePage = args.Get("--code-page", "936");
  if (codePage != "936" && codePage != "65001") return Fail("--code-page takes 936 or 65001");
  release.codePage = static_cast<unsigned>(std::stoul(codePage));
  release.installDir = args.Get("--install-dir", kDefaultInstallDir);

  const fs::path newRoot = args.Get("--to");
  std::error_code error;
  if (!fs::is_directory(newRoot, error)) return Fail(args.Get("--to") + " is not a folder");
  if (args.Has("--from") && !fs::is_directory(args.Get("--from"), error)) {
    return Fail(args.Get("--from") + " is not a folder");
  }
  // An output folder inside the new tree would put this release into the next one.
  const fs::path outDir = fs::weakly_canonical(args.Get("--out"), error);
  const fs::path treeDir = fs::weakly_canonical(newRoot, error);
  if (auto [t, o] = std::mismatch(treeDir.begin(), treeDir.end(), outDir.begin(), outDir.end());
      t == treeDir.end()) {
    return Fail("the output folder " + args.Get("--out") + " lies inside " + args.Get("--to"));
  }

  ManifestFields m;
  m.needUpdate = args.flags.count("--need-update") != 0;
  m.clientVersion = InCodePage(release, args.Get("--client-version"), "--client-version");
  m.version = InCodePage(release, args.Get("--version"), "--version");
  m.baseUrl = args.Get("--base-url");
  if (std::string p = AddressProblem(m.baseUrl, true); !p.empty()) {
    release.problems.push_back("--base-url " + m.baseUrl + ": " + p);
  }
  if (args.Has("--full-package")) {
    m.fullPackage = args.Get("--full-package");
    if (std::string p = AddressProblem(m.fullPackage, false); !p.empty()) {
      release.problems.push_back("--full-package " + m.fullPackage + ": " + p);
    }
  }
  m.zipName = InCodePage(release, args.Get("--name") + "_" + args.Get("--version") + ".zip",
                         "the package name");
  if (std::string p = PackageNameProblem(m.zipName, release.codePage);
      !m.zipName.empty() && !p.empty()) {
    release.problems.push_back("the package name " + Quoted(m.zipName) + ": " + p);
  }
  if (args.Has("--notes")) {
    std::string notes;
    if (!ReadText(args.Get("--notes"), &notes)) return Fail("cannot read " + args.Get("--notes"));
    // Line ends as the window shows them; a final line end would show as an empty line.
    std::string lines;
    for (size_t i = 0; i < notes.size(); ++i) {
      if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') continue;
      lines += notes[i];
    }
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    m.notes = InCodePage(release, lines, "the notes " + args.Get("--notes"), true);
  }

  // The trees, and what goes into the package.
  if (Terminal()) std::fprintf(stderr, "mkrelease: reading %s\n", args.Get("--to").c_str());
  Tree newTree = ReadTree(newRoot);
  Tree oldTree;
  if (args.Has("--from")) oldTree = ReadTree(args.Get("--from"));
  for (const std::string& p : newTree.problems)
    release.problems.push_back(args.Get("--to") + ": " + p);
  for (const std::string& p : oldTree.problems)
    release.problems.push_back(args.Get("--from") + ": " + p);

  std::map<std::string, const TreeFile*> oldFiles;
  for (const TreeFile& f : oldTree.files) oldFiles[f.name] = &f;
  std::map<std::string, std::string> foldedNames;  // ASCII lower case -> name
  std::vector<PackageFile> packaged;
  bool hasUpdater = false;
  size_t unchanged = 0;
  size_t done = 0;
  for (const TreeFile& f : newTree.files) {
    if (Terminal()) {
      std::fprintf(stderr, "\rmkrelease: comparing %zu/%zu", ++done, newTree.files.size());
    }
    std::string folded = f.name;
    for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (auto [it, added] = foldedNames.emplace(folded, f.name); !added) {
      release.problems.push_back(f.name + " and " + it->second +
                                 ": names that differ only in letter case are one file on Windows");
    }
    std::string inCodePage = InCodePage(release, f.name, "the file name " + f.name);
    if (inCodePage.empty()) continue;
    std::string manifestName = inCodePage;
    for (char& c : manifestName) c = c == '/' ? '\\' : c;
    if (std::string p = FileNameProblem(manifestName, release.installDir); !p.empty()) {
      release.problems.push_back(f.name + ": " + p);
      continue;
    }
    const std::string digest = FileDigest(f.path);
    if (digest.empty()) return Fail("cannot read " + PathText(f.path));
    const bool isUpdater = f.name == kUpdater;
    hasUpdater |= isUpdater;
    auto old = oldFiles.find(f.name);
    if (!isUpdater && old != oldFiles.end() && old->second->size == f.size &&
        FileDigest(old->second->path) == digest) {
      ++unchanged;
      continue;
    }
    packaged.push_back({inCodePage, f.path, f.size});
    m.files.emplace_back(manifestName, digest);
  }
  if (Terminal() && !newTree.files.empty()) std::fprintf(stderr, "\n");
  if (!hasUpdater) {
    release.problems.push_back(args.Get("--to") + " has no " + kUpdater +
                               ": the updater moves its own program aside during the update "
                               "and installs the package's, so every package carries it");
  }
  std::set<std::string> newNames;
  for (const TreeFile& f : newTree.files) newNames.insert(f.name);
  for (const TreeFile& f : oldTree.files) {
    if (newNames.count(f.name) == 0) {
      release.warnings.push_back(f.name +
                                 " is gone from the new tree; the updater does not delete "
                                 "files, so installations keep it");
    }
  }

  // The manifest's length is known before the package is written, but for the digits of its
  // size: counted here with the most a package can have.
  m.size = 0xFFFFFFFFu;
  CheckCommandLine(release, ManifestText(m));

  for (const std::string& w : release.warnings)
    std::fprintf(stderr, "mkrelease: warning: %s\n", w.c_str());
  if (!release.problems.empty()) {
    for (const std::string& p : release.problems)
      std::fprintf(stderr, "mkrelease: %s\n", p.c_str());
    std::fprintf(stderr, "mkrelease: release refused, nothing written\n");
    return 1;
  }

  Output out;
  out.dir = args.Get("--out");
  if (!fs::exists(out.dir, error)) {
    if (!fs::create_directories(out.dir, error))
      return Fail("cannot make " + args.Get("--out") + ": " + error.message());
    out.made = true;
  }
  const std::string zipFile = args.Get("--name") + "_" + args.Get("--version") + ".zip";
  const fs::path package = out.dir / zipFile;
  const fs::path manifest = out.dir / "manifest.json";
  const fs::path packageTemp = out.dir / ("." + zipFile + ".part");
  const fs::path manifestTemp = out.dir / ".manifest.json.part";
  out.temporaries = {packageTemp, manifestTemp};

  std::function<void(double)> progress;
  if (Terminal()) {
    progress = [](double done) {
      std::fprintf(stderr, "\rmkrelease: writing the package %3d%%", static_cast<int>(done * 100));
    };
  }
  std::string written = WritePackage(packageTemp, packaged, progress);
  if (progress) std::fprintf(stderr, "\n");
  if (!written.empty()) return Fail(written);
  m.size = fs::file_size(packageTemp, error);
  if (error) return Fail(PathText(packageTemp) + ": " + error.message());
  const std::string text = ManifestText(m);
  {
    std::ofstream f(manifestTemp, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.close();
    if (!f) return Fail("cannot write " + PathText(manifestTemp));
  }
  fs::rename(packageTemp, package, error);
  if (!error) fs::rename(manifestTemp, manifest, error);
  if (error) {
    std::error_code ignored;
    fs::remove(package, ignored);
    return Fail("cannot put the release into " + args.Get("--out") + ": " + error.message());
  }
  out.done = true;
  std::printf("mkrelease: %s: %zu files (%zu unchanged left out), %llu bytes\n",
              PathText(package).c_str(), packaged.size(), unchanged,
              static_cast<unsigned long long>(m.size));
  std::printf("mkrelease: %s: %zu bytes\n", PathText(manifest).c_str(), text.size());
  return 0;
}
