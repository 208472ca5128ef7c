// mkrelease: makes an update's package and its manifest from release trees, one release for
// each installed version it is to update (mkrelease --help lists the options).
//
// With one base (or none) it writes DIR/NAME_V.zip, DIR/NAME_V.json (the manifest as the
// client passes it on the command line) and DIR/NAME_V.base.json (the base record: the
// installed version the package fits and the name and digest of each of its files). With
// several --from VERSION=DIR it writes NAME_V_from_VERSION.zip, .json and .base.json for each.
// Exit 0 when all are written, 1 when the release is refused (each reason is printed), 2 for a
// wrong command line or a failure to read or write; on 1 and 2 nothing is left in DIR.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <set>

#include "tools/release/arguments.h"
#include "tools/release/code_page.h"
#include "tools/release/file_system.h"
#include "tools/release/package_writer.h"
#include "tools/release/release_rules.h"
#include "tools/release/release_tree.h"

using namespace release;

namespace {

// ParseArguments and HelpText both read this table, so an entry added here is parsed and listed
// without further code. A nullptr value marks a flag, for which --json=x is refused. Only --from
// sets the last field, so a second use of another option is an error. A line break inside a help
// string starts a new indented line in the help.
const std::vector<Option> kOptions = {
    {"--from", "[VERSION=]OLD_TREE",
     "the installed version's tree; only files that differ from it are packed. Repeat it\n"
     "with VERSION= for each installed version to update: one release is made for each",
     true},
    {"--to", "NEW_TREE", "the new version's tree (required)"},
    {"--name", "NAME", "the package's name (required; A-Z a-z 0-9 - . _ ~)"},
    {"--version", "V", "the new version (required; A-Z a-z 0-9 - . _ ~)"},
    {"--client-version", "C",
     "the installed version, when no --from names it (required without VERSION=)"},
    {"--base-url", "URL", "where the package is published, ending in \"/\" (required)"},
    {"--notes", "FILE", "the release notes, a UTF-8 text file"},
    {"--need-update", nullptr, "the update is required: the window offers no way to decline"},
    {"--full-package", "URL", "the full installer's address, which the window links to"},
    {"--code-page", "936|65001", "the updater's code page (default 936, GBK)"},
    {"--install-dir", "DIR", "where the client is installed (default C:\\QRV)"},
    {"--out", "DIR", "where the release is written (required; not inside NEW_TREE)"},
    {"--keep-removed", nullptr,
     "files gone from NEW_TREE stay in installations (default: listed in remove_list)"},
    {"--allow-downgrade", nullptr, "a version not above the installed version is accepted"},
    {"--json", nullptr, "prints one JSON object instead of the text"},
};

constexpr const char* kUsage =
    "usage: mkrelease [--from [VERSION=]OLD_TREE]... --to NEW_TREE --name NAME --version V\n"
    "                 [--client-version C] --base-url URL --out DIR [options]\n";

// Shown by --help only. The codes themselves are the return values of Fail and main, so a change
// there has to be repeated in this text.
constexpr const char* kExitCodes =
    "  0  the release is written\n"
    "  1  the release is refused: every reason is printed, nothing is written\n"
    "  2  a wrong command line, or a file or folder that cannot be read or written\n";

// The updater moves its own executable aside on every update and takes the package's in its
// place: a package without one leaves the installation without an updater.
constexpr const char* kUpdater = "updater.exe";

// Set once in main, after parsing and before the first error is reported, so that a wrong command
// line is also answered in JSON. Fail and Terminal read it without needing a Run.
bool json = false;

// Returns the exit code, so that callers can end main with "return Fail(...)". The JSON object has
// the result, exit and problems members that PrintReport writes too, but no warnings or releases,
// since a failure can come before there is a plan.
int Fail(const std::string& text) {
  if (json) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("result");
    w.String("failed");
    w.Key("exit");
    w.Int(2);
    w.Key("problems");
    w.StartArray();
    w.String(text.c_str());
    w.EndArray();
    w.EndObject();
    std::printf("%s\n", buffer.GetString());
  } else {
    std::fprintf(stderr, "mkrelease: %s\n", text.c_str());
  }
  return 2;
}

// Progress is drawn over itself with "\r", which makes sense only on a screen; in a log or beside
// JSON output it stays off.
bool Terminal() {
  return !json && isatty(fileno(stderr)) != 0;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Works on code page bytes as well as on UTF-8: in neither GBK nor UTF-8 can the byte of "/" be
// part of a longer character. "data/a.txt" becomes "data\a.txt".
std::string Backslashed(std::string name) {
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

// Filled in three steps: main sets what all releases share, PlanRelease copies that and adds what
// depends on the base, and main puts in the real size once the package exists.
struct ManifestFields {
  bool needUpdate = false;
  std::string fullPackage, clientVersion, version, baseUrl, notes, zipName;
  uint64_t size = 0;
  std::vector<std::pair<std::string, std::string>> files;  // manifest name, digest
  std::vector<std::string> removed;                        // manifest names
};

// One line, members in the order the updater's documentation shows them; the strings are the
// code page's bytes, written unescaped, since the updater copies them byte for byte.
std::string ManifestText(const ManifestFields& m) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // The length is passed along, so nothing has to search for the end of the string. The writer's
  // default flags do not check the encoding, which lets GBK bytes through that are not valid
  // UTF-8.
  auto string = [&](const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  w.StartObject();
  w.Key("update_cfg");
  w.StartObject();
  w.Key("NeedUpdate");
  w.Int(m.needUpdate ? 1 : 0);
  // Without an address the member is absent rather than empty.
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
  // Left out when nothing is removed; an empty list would only use up characters of the command
  // line.
  if (!m.removed.empty()) {
    w.Key("remove_list");
    w.StartArray();
    for (const std::string& name : m.removed) string(name);
    w.EndArray();
  }
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// A text in the code page, or a problem naming where the conversion failed.
std::string InCodePage(std::vector<std::string>& problems, unsigned codePage,
                       const std::string& utf8, const std::string& what,
                       bool lineAndColumn = false) {
  // The result is empty after a failure but also for an empty text; only the entry in problems
  // tells the two apart. A caller whose text cannot be empty, such as a file name, may test the
  // result alone.
  Conversion converted = FromUtf8(utf8, codePage);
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
  problems.push_back(what + where + ": " + converted.problem);
  return "";
}

// An installed version the release updates, and its tree.
struct Base {
  std::string version;  // the client version the manifest names
  std::string dir;      // empty without --from
  // Stays empty when dir is empty. PlanRelease then finds no old file for any new one, so it packs
  // everything and removes nothing.
  Tree tree;
};

// One package and manifest: for one base.
struct Plan {
  // Points into main's vector of bases, which must not grow or move once the plans are set up.
  const Base* base = nullptr;
  std::string stem;  // NAME_V or NAME_V_from_X, UTF-8
  // Until the package is written, size holds the largest possible value and not a real one.
  ManifestFields m;
  // Filled in step with m.files and files: the same index means the same file in all three.
  std::vector<PackageFile> packaged;
  std::vector<std::string> files, removed, leftOut;              // UTF-8, manifest separators
  std::vector<std::pair<std::string, std::string>> caseRenames;  // installed, new
  // One entry for each file of the base tree and in the same order, since the digests are filled
  // in later by index.
  std::vector<std::pair<std::string, std::string>> baseFiles;    // UTF-8 name, digest
  size_t commandLine = 0;
  std::string package, manifest, record;  // paths written
  std::string md5, sha256;
};

// What the release tree says, read once for every plan.
struct NewFile {
  // Points into the new tree's file list, which has to stay unchanged as long as the plans are
  // being made.
  const TreeFile* file;
  std::string manifestName;  // code page bytes, backslashes
  std::string digest;
};

struct Run {
  Arguments args;
  unsigned codePage = kGbk;
  std::string installDir = kDefaultInstallDir;
  // One problem is enough to refuse the release, while warnings never stop it. Problems are
  // collected rather than returned at once, so that one run shows as many of them as it can.
  std::vector<std::string> problems, warnings;
};

// Where a release's files go; removes what the run wrote when it does not finish.
struct Output {
  std::string dir;
  // True only when this run created the folder; one that was there before is not removed.
  bool made = false;
  // Holds temporary and final names alike, each entered before its file is created or renamed, so
  // that a half-written file is cleaned up too.
  std::vector<std::string> written;
  bool done = false;

  // Runs on every return from main after the object is made, including those through Fail. The
  // files go first, then the folder that held them.
  ~Output() {
    if (done) return;
    for (const std::string& p : written) RemovePath(p);
    if (made) RemovePath(dir);
  }
};

// Unlike the manifest this text is UTF-8 whatever the code page, and it is indented, as it does
// not have to fit a command line. It needs the digests that PlanRelease fills in last. For a full
// package the list of files is empty.
std::string BaseRecord(const Run& run, const Plan& plan) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  w.Key("name");
  w.String(run.args.Get("--name").c_str());
  w.Key("version");
  w.String(run.args.Get("--version").c_str());
  w.Key("base_version");
  w.String(plan.base->version.c_str());
  w.Key("package");
  w.String((plan.stem + ".zip").c_str());
  w.Key("manifest");
  w.String((plan.stem + ".json").c_str());
  // Without --from the package carries every file, over whatever is installed.
  w.Key("full");
  w.Bool(plan.base->dir.empty());
  w.Key("files");
  w.StartArray();
  for (const auto& [name, md5] : plan.baseFiles) {
    w.StartObject();
    w.Key("name");
    w.String(name.c_str());
    w.Key("md5");
    w.String(md5.c_str());
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

bool WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps "\n" as one byte on Windows too.
  std::FILE* f = OpenFile(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed even after a short write, hence fclose comes first in the condition. Its
  // result counts as well, because buffered bytes may reach the disk only then, and a full disk
  // shows up here.
  return std::fclose(f) == 0 && ok;
}

// Compares the new tree with one base: what is packed, removed, left out, and what the updater
// cannot do. Returns a file that cannot be read, or empty.
std::string PlanRelease(Run& run, Plan& plan, const std::vector<NewFile>& newFiles,
                        const Tree& newTree, const ManifestFields& common, bool severalBases) {
  const Base& base = *plan.base;
  // Which release a message is about, when there are several.
  const std::string from = severalBases ? " (from " + base.version + ")" : "";
  // Has to come before the other assignments to plan.m, which it would overwrite.
  plan.m = common;
  plan.m.clientVersion = InCodePage(run.problems, run.codePage, base.version, "the client version");
  plan.m.zipName = plan.stem + ".zip";  // URL-safe, hence the same in every code page
  if (std::string p = PackageNameProblem(plan.m.zipName, run.codePage); !p.empty()) {
    run.problems.push_back("the package name " + Quoted(plan.m.zipName) + ": " + p);
  }
  // An equal version is refused like a lower one: going from 1.2 to 1.2 also takes
  // --allow-downgrade.
  if (CompareVersions(run.args.Get("--version"), base.version) <= 0) {
    const std::string text = "version " + run.args.Get("--version") +
                             " is not above the installed version " + base.version +
                             ": the update is a downgrade";
    if (run.args.Has("--allow-downgrade")) {
      run.warnings.push_back(text + " (--allow-downgrade)");
    } else {
      run.problems.push_back(text + "; --allow-downgrade makes it all the same");
    }
  }

  // The old tree by the updater's key: Windows finds "Package.json" at "package.json".
  std::map<std::string, const TreeFile*> oldFiles;
  std::set<std::string> oldFolders, newFolders, newKeys;
  // The keys lead to pointers into base.tree.files, which is not changed here. If two old names
  // share a key, the later one is kept.
  for (const TreeFile& f : base.tree.files) oldFiles[MatchKey(f.name)] = &f;
  for (const std::string& d : base.tree.folders) oldFolders.insert(MatchKey(d));
  for (const std::string& d : newTree.folders) newFolders.insert(MatchKey(d));
  for (const TreeFile& f : base.tree.files) {
    if (newFolders.count(MatchKey(f.name)) != 0) {
      run.problems.push_back(f.name + from +
                             ": a file in OLD_TREE and a folder in NEW_TREE; the updater cannot "
                             "turn a file into a folder");
    }
    // Added for every file, also after a problem, because the loop at the end relies on equal
    // indexes in both lists.
    plan.baseFiles.emplace_back(Backslashed(f.name), "");
  }

  size_t older = 0, newer = 0;
  std::map<std::string, std::string> oldDigests;  // path -> digest, each file read once
  auto oldDigest = [&](const TreeFile& f) {
    // An unreadable file is remembered as an empty digest. That never equals a new file's digest,
    // as main has already stopped on empty ones, so the file counts as changed here and the last
    // loop reports it.
    auto [it, added] = oldDigests.emplace(f.path, "");
    if (added) it->second = FileDigest(f.path);
    return it->second;
  };
  for (const NewFile& nf : newFiles) {
    const TreeFile& f = *nf.file;
    const std::string key = MatchKey(f.name);
    // Collected for the search for removed files below. A new file that main rejected is not in
    // newFiles and so has no key here, but its entry in problems already keeps the release from
    // being written.
    newKeys.insert(key);
    const std::string shown = Backslashed(f.name);
    if (oldFolders.count(key) != 0) {
      run.problems.push_back(f.name + from +
                             ": a folder in OLD_TREE and a file in NEW_TREE; the updater cannot "
                             "turn a folder into a file");
      continue;
    }
    auto old = oldFiles.find(key);
    // This does not decide whether the file is packed: with equal contents it is still left out,
    // and the installation keeps the old spelling.
    if (old != oldFiles.end() && old->second->name != f.name) {
      plan.caseRenames.emplace_back(Backslashed(old->second->name), shown);
      run.warnings.push_back(old->second->name + " -> " + f.name + from +
                             ": a rename in letter case only; Windows keeps the installed name " +
                             old->second->name + ", and the updater writes the new file there");
    }
    const bool isUpdater = f.name == kUpdater;
    bool same = false;
    // Files of different size cannot be equal, so the digest is asked for only when the sizes
    // match: 1000 bytes against 1001 settles it without reading the old file here.
    if (old != oldFiles.end() && old->second->size == f.size) {
      same = oldDigest(*old->second) == nf.digest;
    }
    // Only files present in both trees and changed are counted; equal times count as newer.
    if (old != oldFiles.end() && !same) {
      (f.modified < old->second->modified ? older : newer) += 1;
    }
    // The updater goes into every package, even when it has not changed.
    if (same && !isUpdater) {
      plan.leftOut.push_back(shown);
      continue;
    }
    // The conversion cannot fail here, since main already converted this name and skipped the
    // files where that went wrong. The archive entry keeps the separators of the tree; only the
    // manifest's name has backslashes.
    plan.packaged.push_back({FromUtf8(f.name, run.codePage).text, PathFromUtf8(f.path), f.size});
    plan.m.files.emplace_back(nf.manifestName, nf.digest);
    plan.files.push_back(shown);
  }
  // A single changed file that is not older is enough to suppress the warning: five older and none
  // newer gives it, five older and one newer does not.
  if (older > 0 && newer == 0) {
    run.warnings.push_back("every changed file" + from +
                           " is older in NEW_TREE than in OLD_TREE: are --from and --to swapped?");
  }
  for (const TreeFile& f : base.tree.files) {
    // A file whose name is now a folder is not listed as removed; it was reported as a problem
    // above.
    if (newKeys.count(MatchKey(f.name)) != 0 || newFolders.count(MatchKey(f.name)) != 0) continue;
    if (run.args.Has("--keep-removed")) {
      run.warnings.push_back(f.name + from +
                             " is gone from the new tree; with --keep-removed installations "
                             "keep it");
      continue;
    }
    std::string name =
        InCodePage(run.problems, run.codePage, f.name,
                   "the removed file " + f.name + from + " (--keep-removed keeps it)");
    // The failed conversion has added its problem already, which refuses the release.
    if (name.empty()) continue;
    plan.m.removed.push_back(Backslashed(name));
    plan.removed.push_back(Backslashed(f.name));
  }
  // The digests of the base, for checking installations against it: read only when needed.
  for (size_t i = 0; i < base.tree.files.size(); ++i) {
    // Covers files that were not compared above, such as those of another size or gone from the
    // new tree; digests already taken come from the cache.
    plan.baseFiles[i].second = oldDigest(base.tree.files[i]);
    if (plan.baseFiles[i].second.empty()) return base.tree.files[i].path;
  }

  // The manifest's length is known before the package is written, but for the digits of its
  // size: counted here with the most a package can have.
  plan.m.size = kLargestEntry;
  // With the largest size the text is as long as it can get, so a plan accepted here still fits
  // once the real size is in. If the limit has ten digits and the package turns out to have seven,
  // the final manifest is three characters shorter.
  const std::string text = ManifestText(plan.m);
  // The length is taken from the text turned back into UTF-8, because the bytes of a GBK manifest
  // are not its characters. Should that conversion fail, the raw bytes are measured.
  Conversion utf8 = ToUtf8(text, run.codePage);
  plan.commandLine = CommandLineLength(utf8.ok ? utf8.text : text, run.installDir);
  // A command line of exactly the limit is still accepted.
  if (plan.commandLine > kCommandLineLimit) {
    run.problems.push_back(
        "the manifest" + from +
        " is too long for the Windows command line: " + std::to_string(plan.commandLine) +
        " characters with the updater's path, " + std::to_string(kCommandLineLimit) + " at most");
  }
  // Empty says only that every file could be read; whether the plan is acceptable stands in
  // run.problems.
  return "";
}

// Whether path lies in folder or is it, both absolute.
bool Inside(const std::string& path, const std::string& folder) {
  // Folds ASCII letters only, and only where the file system ignores case.
  auto fold = [](std::string s) {
    if (NamesIgnoreCase()) {
      for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return s;
  };
  const std::string p = fold(path), f = fold(folder);
  // A common prefix is not enough, the next character has to be a separator. With the folder
  // "/a/new", "/a/new/out" has "/" at index 6 and lies inside, while "/a/new2/out" has "2" there
  // and does not. The index is in range, as equal paths were settled before. A folder ending in
  // "/", such as the root, needs no further separator.
  return p == f || (p.rfind(f, 0) == 0 && (f.back() == '/' || p[f.size()] == '/'));
}

// The exit code shown comes from run.problems and not from written, so a caller passing false must
// have recorded a problem first. In text form warnings and problems go to stderr and the results
// to stdout; JSON puts everything on stdout.
void PrintReport(const Run& run, const std::vector<Plan>& plans, bool written) {
  const int exitCode = run.problems.empty() ? 0 : 1;
  if (!json) {
    for (const std::string& w : run.warnings)
      std::fprintf(stderr, "mkrelease: warning: %s\n", w.c_str());
    for (const std::string& p : run.problems) std::fprintf(stderr, "mkrelease: %s\n", p.c_str());
    if (!written) {
      std::fprintf(stderr, "mkrelease: release refused, nothing written\n");
      return;
    }
    for (const Plan& plan : plans) {
      std::printf("mkrelease: %s: %zu files (%zu unchanged left out, %zu removed), %llu bytes\n",
                  plan.package.c_str(), plan.files.size(), plan.leftOut.size(), plan.removed.size(),
                  static_cast<unsigned long long>(plan.m.size));
      std::printf("mkrelease: %s: %zu of %zu characters of the command line\n",
                  plan.manifest.c_str(), plan.commandLine, kCommandLineLimit);
    }
    return;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  w.SetIndent(' ', 2);
  auto list = [&](const char* key, const std::vector<std::string>& items) {
    w.Key(key);
    w.StartArray();
    for (const std::string& s : items) w.String(s.c_str());
    w.EndArray();
  };
  w.StartObject();
  w.Key("result");
  w.String(written ? "written" : "refused");
  w.Key("exit");
  w.Int(exitCode);
  list("problems", run.problems);
  list("warnings", run.warnings);
  w.Key("releases");
  w.StartArray();
  for (const Plan& plan : plans) {
    w.StartObject();
    w.Key("base");
    // Null marks a full package, made without --from; client_version below still names the version
    // it is meant for.
    if (plan.base->dir.empty()) {
      w.Null();
    } else {
      w.String(plan.base->version.c_str());
    }
    w.Key("client_version");
    w.String(plan.base->version.c_str());
    // Paths, size and digests are reported only once the files are in place. Before that the size
    // may still be the placeholder from planning.
    if (written) {
      w.Key("package");
      w.String(plan.package.c_str());
      w.Key("manifest");
      w.String(plan.manifest.c_str());
      w.Key("base_record");
      w.String(plan.record.c_str());
      w.Key("size");
      w.Uint64(plan.m.size);
      w.Key("md5");
      w.String(plan.md5.c_str());
      w.Key("sha256");
      w.String(plan.sha256.c_str());
    }
    w.Key("package_name");
    w.String(plan.m.zipName.c_str());
    list("files", plan.files);
    list("removed", plan.removed);
    list("left_out", plan.leftOut);
    w.Key("case_renames");
    w.StartArray();
    for (const auto& [installed, renamed] : plan.caseRenames) {
      w.StartObject();
      w.Key("installed");
      w.String(installed.c_str());
      w.Key("new");
      w.String(renamed.c_str());
      w.EndObject();
    }
    w.EndArray();
    // The length counted with the largest size, so the written manifest may be a few characters
    // shorter.
    w.Key("manifest_length");
    w.Uint64(plan.commandLine);
    w.Key("manifest_limit");
    w.Uint64(kCommandLineLimit);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  std::printf("%s\n", buffer.GetString());
}

}  // namespace

// Works in stages: command line, checks, trees, plans, then writing. Up to the plans nothing is
// created on disk, and every file is first written under a temporary name.
int main(int argc, char** argv) {
  Run run;
  Arguments& args = run.args;
  args = ParseArguments(ProgramArguments(argc, argv), kOptions);
  if (args.toolVersion) {
    std::printf("%s\n", ToolVersion("mkrelease").c_str());
    return 0;
  }
  if (args.help) {
    std::printf("%s", HelpText(kUsage, kOptions, kExitCodes).c_str());
    return 0;
  }
  json = args.Has("--json");
  // Each check up to the bases runs only while there is no error, so the first mistake is the one
  // reported.
  if (args.error.empty() && !args.plain.empty()) {
    args.error = "unexpected argument " + Quoted(args.plain[0]) +
                 ": mkrelease takes options only; the trees are given with --from and --to";
  }
  for (const char* required : {"--to", "--name", "--version", "--base-url", "--out"}) {
    if (args.error.empty() && !args.Has(required))
      args.error = std::string(required) + " is missing";
  }

  // The bases: "VERSION=DIR", or a folder whose version --client-version gives.
  std::vector<Base> bases;
  for (const std::string& from : args.All("--from")) {
    Base base;
    const size_t equals = from.find('=');
    // The "=" separates a version only if something stands before it and no path separator does.
    // "1.2=old/tree" has "=" at 3 and "/" at 7, so the version is 1.2. In "./a=b" the "/" comes
    // first, and the whole text is a folder. Without a separator find_first_of gives npos, which
    // is above every index.
    if (equals != std::string::npos && equals > 0 && from.find_first_of("/\\") > equals) {
      base.version = from.substr(0, equals);
      base.dir = from.substr(equals + 1);
    } else {
      base.version = args.Get("--client-version");
      base.dir = from;
    }
    bases.push_back(base);
  }
  if (args.error.empty()) {
    std::set<std::string> versions;
    for (const Base& base : bases) {
      if (base.version.empty()) {
        args.error = "--from " + base.dir + " names no version: --from VERSION=DIR, or " +
                     "--client-version for the one base";
      } else if (!versions.insert(base.version).second) {
        args.error = "two --from name version " + base.version;
      }
    }
    for (const Base& base : bases) {
      // Concerns a single base with its own VERSION=, since one without it took its version from
      // the option and cannot differ. With several bases the option may still serve one that has
      // no version.
      if (args.error.empty() && args.Has("--client-version") &&
          base.version != args.Get("--client-version") && bases.size() == 1) {
        args.error = "--client-version " + args.Get("--client-version") + " and --from " +
                     base.version + "=... name two installed versions";
      }
    }
    if (args.error.empty() && bases.empty()) {
      if (!args.Has("--client-version")) {
        args.error = "--client-version is missing";
      } else {
        // The empty folder makes this the base of a full package; its tree is never read.
        bases.push_back({args.Get("--client-version"), "", {}});
      }
    }
  }
  if (!args.error.empty()) {
    if (json) return Fail(args.error);
    std::fprintf(stderr, "mkrelease: %s\n%s(mkrelease --help lists every option)\n",
                 args.error.c_str(), kUsage);
    return 2;
  }

  const std::string codePage = args.Get("--code-page", "936");
  if (codePage != "936" && codePage != "65001") return Fail("--code-page takes 936 or 65001");
  // Only the two accepted texts get this far, so stoul cannot throw.
  run.codePage = static_cast<unsigned>(std::stoul(codePage));
  run.installDir = args.Get("--install-dir", kDefaultInstallDir);

  const std::string newRoot = args.Get("--to");
  if (StatusOf(newRoot).kind != PathKind::Folder) return Fail(newRoot + " is not a folder");
  for (const Base& base : bases) {
    if (!base.dir.empty() && StatusOf(base.dir).kind != PathKind::Folder)
      return Fail(base.dir + " is not a folder");
  }
  // An output folder inside the new tree would put this release into the next one.
  if (Inside(AbsolutePath(args.Get("--out")), AbsolutePath(newRoot))) {
    return Fail("the output folder " + args.Get("--out") + " lies inside " + newRoot);
  }

  // What lands in the package's address.
  for (const char* option : {"--name", "--version"}) {
    if (std::string p = UrlTextProblem(args.Get(option)); !p.empty())
      run.problems.push_back(std::string(option) + " " + Quoted(args.Get(option)) + ": " + p);
  }
  // With one base its version does not become part of the file names, so it need not fit into an
  // address.
  if (bases.size() > 1) {
    for (const Base& base : bases) {
      if (std::string p = UrlTextProblem(base.version); !p.empty())
        run.problems.push_back("--from " + Quoted(base.version) + "=...: " + p);
    }
  }

  ManifestFields common;
  common.needUpdate = args.Has("--need-update");
  common.version = InCodePage(run.problems, run.codePage, args.Get("--version"), "--version");
  common.baseUrl = args.Get("--base-url");
  if (std::string p = AddressProblem(common.baseUrl, true); !p.empty()) {
    run.problems.push_back("--base-url " + common.baseUrl + ": " + p);
  }
  if (args.Has("--full-package")) {
    common.fullPackage = args.Get("--full-package");
    if (std::string p = AddressProblem(common.fullPackage, false); !p.empty()) {
      run.problems.push_back("--full-package " + common.fullPackage + ": " + p);
    }
  }
  if (args.Has("--notes")) {
    const std::string path = args.Get("--notes");
    if (StatusOf(path).kind == PathKind::Folder)
      return Fail("--notes " + path + " is a folder, not a notes file");
    std::string notes;
    if (!ReadWholeFile(path, &notes)) return Fail("cannot read " + path);
    // Editors on Windows start UTF-8 files with a byte-order mark; it is no part of the text.
    if (notes.rfind("\xEF\xBB\xBF", 0) == 0) notes.erase(0, 3);
    // Line ends as the window shows them; a final line end would show as an empty line.
    std::string lines;
    for (size_t i = 0; i < notes.size(); ++i) {
      // Drops "\r" only before "\n"; a lone one stays. "a\r\nb\r\n" becomes "a\nb\n" and, after
      // the loop below, "a\nb". Line and column numbers still match the file, because what is
      // dropped sits at line ends or is the byte-order mark.
      if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') continue;
      lines += notes[i];
    }
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    common.notes = InCodePage(run.problems, run.codePage, lines, "the notes " + path, true);
  }

  // The trees.
  if (Terminal()) std::fprintf(stderr, "mkrelease: reading %s\n", newRoot.c_str());
  Tree newTree = ReadTree(newRoot);
  for (const std::string& p : newTree.problems) run.problems.push_back(newRoot + ": " + p);
  for (const std::string& d : newTree.empty) {
    run.warnings.push_back(d +
                           " is an empty folder in NEW_TREE: a package holds files only, so "
                           "it is not made in installations");
  }
  for (Base& base : bases) {
    if (base.dir.empty()) continue;
    base.tree = ReadTree(base.dir);
    for (const std::string& p : base.tree.problems) run.problems.push_back(base.dir + ": " + p);
  }

  // The new tree's names and digests, once for every base.
  std::vector<NewFile> newFiles;
  std::map<std::string, std::string> foldedNames;  // the updater's key -> name
  bool hasUpdater = false;
  size_t done = 0;
  for (const TreeFile& f : newTree.files) {
    if (Terminal()) {
      std::fprintf(stderr, "\rmkrelease: reading %zu/%zu", ++done, newTree.files.size());
    }
    // Comes before the checks that skip a file, so that an updater rejected for another reason is
    // not reported as missing as well.
    hasUpdater |= f.name == kUpdater;
    // The first name with a key stays in the map, and each later one is reported against it.
    if (auto [it, added] = foldedNames.emplace(MatchKey(f.name), f.name); !added) {
      run.problems.push_back(f.name + " and " + it->second +
                             ": names that differ only in letter case are one file on Windows");
    }
    // Tested before the digest, so that a file that cannot be packed anyway is not read through.
    if (f.size > kLargestEntry) {
      run.problems.push_back(f.name + ": " + std::to_string(f.size) +
                             " bytes; an entry of 4 GiB or more needs Zip64, which the "
                             "updater's archive reader does not read");
      continue;
    }
    std::string inCodePage =
        InCodePage(run.problems, run.codePage, f.name, "the file name " + f.name);
    if (inCodePage.empty()) continue;
    const std::string manifestName = Backslashed(inCodePage);
    if (std::string p = FileNameProblem(manifestName, run.installDir); !p.empty()) {
      run.problems.push_back(f.name + ": " + p);
      continue;
    }
    const std::string digest = FileDigest(f.path);
    if (digest.empty()) return Fail("cannot read " + f.path);
    newFiles.push_back({&f, manifestName, digest});
  }
  // Ends the line that the counter kept rewriting.
  if (Terminal() && !newTree.files.empty()) std::fprintf(stderr, "\n");
  if (!hasUpdater) {
    run.problems.push_back(newRoot + " has no " + kUpdater +
                           ": the updater moves its own program aside during the update "
                           "and installs the package's, so every package carries it");
  }

  // Both vectors have their final size from here on, which keeps the pointers to the bases valid.
  std::vector<Plan> plans(bases.size());
  const std::string stem = args.Get("--name") + "_" + args.Get("--version");
  for (size_t i = 0; i < bases.size(); ++i) {
    plans[i].base = &bases[i];
    // For the name app and version 1.3 the stem is app_1.3 with one base, and app_1.3_from_1.2 for
    // base 1.2 among several.
    plans[i].stem = bases.size() == 1 ? stem : stem + "_from_" + bases[i].version;
    const std::string unreadable =
        PlanRelease(run, plans[i], newFiles, newTree, common, bases.size() > 1);
    if (!unreadable.empty()) return Fail("cannot read " + unreadable);
  }
  // Checked after all plans, so that the problems of every base are shown together. No output
  // object exists yet, hence there is nothing to clean up.
  if (!run.problems.empty()) {
    PrintReport(run, plans, false);
    return 1;
  }

  Output out;
  out.dir = args.Get("--out");
  if (StatusOf(out.dir).kind == PathKind::Missing) {
    std::string error;
    if (!MakeFolders(out.dir, &error)) return Fail("cannot make " + out.dir + ": " + error);
    out.made = true;
  } else if (StatusOf(out.dir).kind != PathKind::Folder) {
    return Fail(out.dir + " is not a folder");
  }
  // Renames wait until the files of all plans are complete; an error in the second release thus
  // leaves nothing of the first.
  struct Final {
    std::string temp, path;
  };
  std::vector<Final> finals;
  for (Plan& plan : plans) {
    plan.package = out.dir + "/" + plan.stem + ".zip";
    plan.manifest = out.dir + "/" + plan.stem + ".json";
    plan.record = out.dir + "/" + plan.stem + ".base.json";
    // The temporary file lies in the output folder itself, so the later rename stays within one
    // folder.
    const std::string packageTemp = out.dir + "/." + plan.stem + ".zip.part";
    out.written.push_back(packageTemp);
    // Stays empty off a terminal, which the test after WritePackage relies on too.
    std::function<void(double)> progress;
    if (Terminal()) {
      progress = [](double part) {
        std::fprintf(stderr, "\rmkrelease: writing the package %3d%%",
                     static_cast<int>(part * 100));
      };
    }
    std::string failed = WritePackage(PathFromUtf8(packageTemp), plan.packaged, progress);
    if (progress) std::fprintf(stderr, "\n");
    if (!failed.empty()) return Fail(failed);
    // Replaces the placeholder from planning. The manifest text contains this number, so it must
    // be made after the package.
    plan.m.size = StatusOf(packageTemp).size;
    // Each file was below the limit by itself, but together they can exceed it, and that is known
    // only now.
    if (plan.m.size > kLargestEntry) {
      run.problems.push_back(plan.stem + ".zip: " + std::to_string(plan.m.size) +
                             " bytes; a package of 4 GiB or more needs Zip64, which the "
                             "updater's archive reader does not read");
      PrintReport(run, plans, false);
      return 1;
    }
    // Taken from the temporary file; renaming does not change its bytes.
    if (!FileDigests(packageTemp, &plan.md5, &plan.sha256))
      return Fail("cannot read " + packageTemp);
    finals.push_back({packageTemp, plan.package});
    for (const auto& [path, text] : {std::pair{plan.manifest, ManifestText(plan.m)},
                                     std::pair{plan.record, BaseRecord(run, plan)}}) {
      // Cuts the folder and its separator off the path: with the folder "out", "out/app_1.3.json"
      // gives "app_1.3.json" and the temporary name "out/.app_1.3.json.part".
      const std::string temp = out.dir + "/." + path.substr(out.dir.size() + 1) + ".part";
      out.written.push_back(temp);
      if (!WriteText(temp, text)) return Fail("cannot write " + temp);
      finals.push_back({temp, path});
    }
  }
  // Goes in the order of the list, so each package is in place before the manifest that names it.
  for (const Final& f : finals) {
    std::string error;
    out.written.push_back(f.path);
    if (!RenameFile(f.temp, f.path, &error))
      return Fail("cannot put the release into " + out.dir + ": " + error);
  }
  // Set only after the last rename; until then the destructor would take back the files already
  // moved.
  out.done = true;
  PrintReport(run, plans, true);
  return 0;
}
