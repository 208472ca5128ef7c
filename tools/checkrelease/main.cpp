// checkrelease: checks an update's manifest and package before they are published, with the
// updater's own manifest reader, archive reader and digest.
//
//   checkrelease MANIFEST PACKAGE [--tree INSTALLED_TREE] [--json] [--code-page 936|65001]
//                [--install-dir DIR]
//
// Exit 0 when nothing is wrong, 1 when problems were found (each is reported), 2 when the
// input cannot be checked at all: a file that cannot be read, a manifest that is no JSON
// object, a package that is no ZIP archive the updater can open. --json prints one report
// object instead of the text.
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/win32.h"
#include "tools/release/arguments.h"
#include "tools/release/code_page.h"
#include "tools/release/release_rules.h"
#include "tools/release/release_tree.h"
#include "updater/manifest_names.h"
#include "updater/manifest_content.h"
#include "updater/util/md5.h"
#include "updater/zip/archive_reader.h"

namespace fs = std::filesystem;
using namespace release;

namespace {

struct Finding {
  std::string kind;  // a short fixed word: "digest", "unlisted-entry", ...
  std::string name;  // the file concerned, UTF-8, or empty
  std::string text;
};

struct Report {
  unsigned codePage = kGbk;
  std::string installDir = kDefaultInstallDir;
  std::string manifestPath, packagePath;
  bool unusable = false;
  bool refusedPackageName = false;  // the reader's verdict names the package name
  std::vector<Finding> problems;
  std::vector<Finding> warnings;
  std::vector<std::pair<std::string, std::string>> files;  // name, "ok" or what is wrong
  std::vector<std::string> unlisted;
  bool hasTree = false;
  std::vector<std::string> changed, added, unchanged;

  // Code page bytes as UTF-8 for the report; bytes that do not decode are shown escaped.
  std::string Show(const std::string& text) const {
    Conversion c = ToUtf8(text, codePage);
    if (c.ok) return c.text;
    std::string shown;
    for (unsigned char ch : text) {
      if (ch < 0x80) {
        shown += static_cast<char>(ch);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", ch);
        shown += hex;
      }
    }
    return shown;
  }
  void Problem(const std::string& kind, const std::string& name, const std::string& text) {
    problems.push_back({kind, Show(name), text});
  }
  void Warning(const std::string& kind, const std::string& name, const std::string& text) {
    warnings.push_back({kind, Show(name), text});
  }
  int ExitCode() const { return unusable ? 2 : problems.empty() ? 0 : 1; }
};

bool ReadFile(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return !in.bad();
}

std::string Separated(std::string name, char separator) {
  for (char& c : name) {
    if (c == '\\' || c == '/') c = separator;
  }
  return name;
}

bool IsDigestText(const std::string& md5) {
  if (md5.size() != 32) return false;
  for (char c : md5) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      fs::path candidate =
          fs::temp_directory_path(error) / ("checkrelease-" + std::to_string(random()));
      if (fs::create_directory(candidate, error)) path = candidate;
    }
  }
  ~TempDir() {
    if (path.empty()) return;
    std::error_code error;
    // Entries may come out read-only; they must go all the same.
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    }
    fs::remove_all(path, error);
  }
};

void CheckManifestMembers(Report& r, const ManifestContent& m) {
  if (!m.zipFileName) {
    r.Problem("missing-member", "",
              "update_info.update_zip_file_name is missing: nothing is downloaded");
  } else if (std::string p = PackageNameProblem(*m.zipFileName, r.codePage); !p.empty()) {
    // The updater's own refusal is reported with its verdict.
    if (!r.refusedPackageName) r.Problem("package-name", *m.zipFileName, p);
  } else if (fs::path(r.packagePath).filename().string() != *m.zipFileName) {
    r.Warning("package-name", *m.zipFileName,
              "the package checked here is named " + fs::path(r.packagePath).filename().string() +
                  "; it must be published under the manifest's name");
  }
  if (std::string p = AddressProblem(m.updateDomainUrl, true); !p.empty()) {
    r.Problem("address", "", "UpdateDomainUrl \"" + r.Show(m.updateDomainUrl) + "\": " + p);
  }
  if (!m.fullPackageAddress.empty()) {
    if (std::string p = AddressProblem(m.fullPackageAddress, false); !p.empty()) {
      r.Problem("address", "", "FullPackageAddress \"" + r.Show(m.fullPackageAddress) + "\": " + p);
    }
  }
  if (m.newVersion.empty())
    r.Warning("missing-member", "",
              "UpdateInfo.Version is empty: the window shows no offered version");
  if (m.clientVersion.empty())
    r.Warning("missing-member", "",
              "ClientVersion is empty: the window shows no installed version");
  if (!m.size) r.Problem("size", "", "update_info.size is missing: the download shows no progress");
  if (m.fileList.empty())
    r.Problem("missing-member", "",
              "update_info.file_list is empty: nothing is verified or restored");
  if (Conversion c = ToUtf8(m.updateLogText, r.codePage); !c.ok) {
    r.Problem("notes", "",
              "UpdateInfo.UpdateLog: " + c.problem + " at byte " + std::to_string(c.offset));
  }
}

void CheckPackage(Report& r, const ManifestContent& m, const TempDir& temp) {
  std::error_code error;
  const uint64_t size = fs::file_size(r.packagePath, error);
  if (m.size && !error && *m.size != static_cast<double>(size)) {
    char listed[64];
    std::snprintf(listed, sizeof listed, "%.17g", *m.size);
    r.Problem("size", "",
              std::string("update_info.size is ") + listed + ", the package has " +
                  std::to_string(size) + " bytes");
  }

  ArchiveHandle* archive = OpenArchive(r.packagePath.c_str(), nullptr);
  if (archive == nullptr) {
    r.Problem("package", "", r.packagePath + ": the updater cannot open it as a ZIP archive");
    r.unusable = true;
    return;
  }
  const std::string base = temp.path.string();
  SetArchiveBaseDir(archive, base.c_str());
  ArchiveEntry head{};
  GetArchiveEntry(archive, -1, &head);
  // Extracted as the updater extracts, every entry in order over one folder: a later entry
  // of the same name wins, as it does in the installation.
  std::map<std::string, DWORD> entries;  // "/"-separated name -> extraction result
  std::map<std::string, DWORD> attributes;
  for (LONG i = 0; i < head.index; ++i) {
    ArchiveEntry entry{};
    DWORD got = GetArchiveEntry(archive, i, &entry);
    if (got != kArchiveOk) {
      char code[32];
      std::snprintf(code, sizeof code, "0x%lx", static_cast<unsigned long>(got));
      r.Problem("entry", "", "entry " + std::to_string(i) + " cannot be read (code " + code + ")");
      continue;
    }
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string name = Separated(entry.name, '/');
    entries[name] = ExtractArchiveEntry(archive, i, entry.name);
    attributes[name] = entry.attributes;
  }
  CloseArchive(archive);

  std::set<std::string> listed;
  for (const auto& [name, md5] : m.fileList) {
    const std::string entryName = Separated(name, '/');
    listed.insert(entryName);
    std::string verdict = "ok";
    auto it = entries.find(entryName);
    if (!IsDigestText(md5)) {
      verdict = "digest is not 32 lower-case hexadecimal digits";
    } else if (it == entries.end()) {
      verdict = "not in the package";
    } else if (it->second != kArchiveOk) {
      char code[64];
      std::snprintf(code, sizeof code, "the updater's extraction fails (code 0x%lx)",
                    static_cast<unsigned long>(it->second));
      verdict = code;
    } else {
      const std::string extracted = base + "\\" + name;
      const std::string digest = FileMd5(extracted.c_str());
      if (digest != md5) verdict = "the entry's MD5 is " + digest + ", the manifest lists " + md5;
    }
    if (verdict != "ok") r.Problem(it == entries.end() ? "missing-entry" : "digest", name, verdict);
    if (it != entries.end() && (attributes[entryName] & FILE_ATTRIBUTE_READONLY)) {
      r.Problem("read-only", name, "installed read-only: the next update cannot replace it");
    }
    r.files.emplace_back(r.Show(name), verdict);
  }
  for (const auto& [name, result] : entries) {
    if (listed.count(name) != 0) continue;
    r.unlisted.push_back(r.Show(name));
    r.Problem("unlisted-entry", name,
              "in the package but not in file_list: installed, never verified, never restored");
  }
  if (entries.count("updater.exe") == 0) {
    r.Problem("no-updater", "updater.exe",
              "the package has no updater.exe: the updater moves its own aside during the update, "
              "so the installation is left without one");
  }
}

void CompareWithTree(Report& r, const ManifestContent& m, const fs::path& tree) {
  r.hasTree = true;
  for (const auto& [name, md5] : m.fileList) {
    Conversion utf8 = ToUtf8(Separated(name, '/'), r.codePage);
    const std::string shown = r.Show(name);
    const fs::path installed = tree / PathFromUtf8(utf8.ok ? utf8.text : name);
    std::error_code error;
    if (!fs::exists(installed, error)) {
      r.added.push_back(shown);
    } else if (FileDigest(installed) == md5) {
      r.unchanged.push_back(shown);
    } else {
      r.changed.push_back(shown);
    }
  }
}

void PrintJson(const Report& r) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  w.SetIndent(' ', 2);
  auto names = [&](const char* key, const std::vector<std::string>& list) {
    w.Key(key);
    w.StartArray();
    for (const std::string& n : list) w.String(n.c_str());
    w.EndArray();
  };
  auto findings = [&](const char* key, const std::vector<Finding>& list) {
    w.Key(key);
    w.StartArray();
    for (const Finding& f : list) {
      w.StartObject();
      w.Key("kind");
      w.String(f.kind.c_str());
      w.Key("name");
      w.String(f.name.c_str());
      w.Key("text");
      w.String(f.text.c_str());
      w.EndObject();
    }
    w.EndArray();
  };
  w.StartObject();
  w.Key("manifest");
  w.String(r.manifestPath.c_str());
  w.Key("package");
  w.String(r.packagePath.c_str());
  w.Key("result");
  w.String(r.unusable ? "unusable" : r.problems.empty() ? "clean" : "problems");
  w.Key("exit");
  w.Int(r.ExitCode());
  findings("problems", r.problems);
  findings("warnings", r.warnings);
  w.Key("files");
  w.StartArray();
  for (const auto& [name, verdict] : r.files) {
    w.StartObject();
    w.Key("name");
    w.String(name.c_str());
    w.Key("check");
    w.String(verdict.c_str());
    w.EndObject();
  }
  w.EndArray();
  names("unlisted", r.unlisted);
  if (r.hasTree) {
    w.Key("tree");
    w.StartObject();
    names("changed", r.changed);
    names("new", r.added);
    names("unchanged", r.unchanged);
    w.EndObject();
  }
  w.EndObject();
  std::printf("%s\n", buffer.GetString());
}

void PrintText(const Report& r) {
  std::printf("checkrelease: %s with %s\n", r.manifestPath.c_str(), r.packagePath.c_str());
  size_t good = 0;
  for (const auto& f : r.files) good += f.second == "ok";
  if (!r.files.empty()) {
    std::printf("  files:    %zu listed, %zu extract with their listed digest\n", r.files.size(),
                good);
  }
  for (const Finding& f : r.problems) {
    std::printf("  problem:  %s%s%s\n", f.name.c_str(), f.name.empty() ? "" : ": ", f.text.c_str());
  }
  for (const Finding& f : r.warnings) {
    std::printf("  warning:  %s%s%s\n", f.name.c_str(), f.name.empty() ? "" : ": ", f.text.c_str());
  }
  if (r.hasTree) {
    auto list = [](const char* what, const std::vector<std::string>& names) {
      std::printf("  %-9s %zu", what, names.size());
      for (size_t i = 0; i < names.size(); ++i)
        std::printf("%s%s", i ? ", " : " (", names[i].c_str());
      std::printf("%s\n", names.empty() ? "" : ")");
    };
    list("changes:", r.changed);
    list("new:", r.added);
    list("stays:", r.unchanged);
  }
  std::printf("checkrelease: %s\n",
              r.unusable           ? "cannot be checked"
              : r.problems.empty() ? "clean"
                                   : (std::to_string(r.problems.size()) + " problem(s)").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args =
      ParseArguments(argc, argv, {"--tree", "--code-page", "--install-dir"}, {"--json"});
  if (args.error.empty() && args.plain.size() != 2)
    args.error = "a manifest and a package are needed";
  const std::string codePage = args.Get("--code-page", "936");
  if (args.error.empty() && codePage != "936" && codePage != "65001") {
    args.error = "--code-page takes 936 or 65001";
  }
  if (!args.error.empty()) {
    std::fprintf(stderr,
                 "checkrelease: %s\nusage: checkrelease MANIFEST PACKAGE [--tree INSTALLED_TREE] "
                 "[--json] [--code-page 936|65001] [--install-dir DIR]\n",
                 args.error.c_str());
    return 2;
  }
  Report r;
  r.codePage = static_cast<unsigned>(std::stoul(codePage));
  r.installDir = args.Get("--install-dir", kDefaultInstallDir);
  r.manifestPath = args.plain[0];
  r.packagePath = args.plain[1];

  std::string text;
  std::error_code error;
  if (!ReadFile(r.manifestPath, &text)) {
    r.Problem("unreadable", "", r.manifestPath + " cannot be read");
    r.unusable = true;
  } else if (!fs::is_regular_file(r.packagePath, error)) {
    r.Problem("unreadable", "", r.packagePath + " is not a file");
    r.unusable = true;
  } else if (args.Has("--tree") && !fs::is_directory(args.Get("--tree"), error)) {
    r.Problem("unreadable", "", args.Get("--tree") + " is not a folder");
    r.unusable = true;
  } else {
    // A file saved with a final line end still passes as one command line: the reader takes
    // trailing blanks.
    ManifestReading reading = ReadManifest(text);
    if (reading.verdict == ManifestVerdict::InvalidJson) {
      r.Problem("invalid-json", "",
                "the updater's reader does not take the manifest: no JSON object");
      r.unusable = true;
    } else {
      if (reading.verdict == ManifestVerdict::UnsafeName) {
        r.refusedPackageName = reading.content.zipFileName == reading.unsafeName;
        r.Problem("unsafe-name", reading.unsafeName,
                  r.refusedPackageName ? "an unsafe package name: the updater refuses the manifest"
                  : IsReservedName(reading.unsafeName)
                      ? "a name reserved to the updater's own files: the updater refuses the "
                        "manifest"
                      : "a name that reaches outside the installation: the updater refuses the "
                        "manifest");
      }
      for (const std::string& ignored : reading.ignored)
        r.Problem("ignored-member", "", ignored + " by the updater");
      const ManifestContent& m = reading.content;
      for (const auto& entry : m.fileList) {
        if (std::string p = FileNameProblem(entry.first, r.installDir);
            !p.empty() && reading.unsafeName != entry.first) {
          r.Problem("file-name", entry.first, p);
        }
      }
      CheckManifestMembers(r, m);
      Conversion utf8 = ToUtf8(text, r.codePage);
      size_t length = CommandLineLength(utf8.ok ? utf8.text : text, r.installDir);
      if (length > kCommandLineLimit) {
        r.Problem("command-line", "",
                  "the manifest is too long for the Windows command line: " +
                      std::to_string(length) + " characters with the updater's path, " +
                      std::to_string(kCommandLineLimit) + " at most");
      }
      TempDir temp;
      if (temp.path.empty()) {
        r.Problem("unreadable", "", "no temporary folder to extract the package into");
        r.unusable = true;
      } else {
        CheckPackage(r, m, temp);
      }
      if (!r.unusable && args.Has("--tree")) CompareWithTree(r, m, args.Get("--tree"));
    }
  }
  if (args.flags.count("--json")) {
    PrintJson(r);
  } else {
    PrintText(r);
  }
  return r.ExitCode();
}
