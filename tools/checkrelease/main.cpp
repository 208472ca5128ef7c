// checkrelease: checks an update's manifest and package before they are published, with the
// updater's own manifest reader, archive reader and digest.
//
//   checkrelease MANIFEST PACKAGE [--tree INSTALLED_TREE [--base BASE_RECORD]] [--json]
//                [--code-page 936|65001] [--install-dir DIR] [--published URL]
//                (--help lists the options)
//
// Exit 0 when nothing is wrong, 1 when problems were found (each is reported), 2 when the
// input cannot be checked at all: a file that cannot be read, a manifest that is no JSON
// object, a package that is no ZIP archive. --json prints one report object instead of the
// text. --published checks the package as URL serves it: its length, ranges, validator and
// whole download (each failed check is a problem).
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <set>
#include <system_error>

#include "platform/win32.h"
#include "tools/checkrelease/published_check.h"
#include "tools/release/arguments.h"
#include "tools/release/code_page.h"
#include "tools/release/file_system.h"
#include "tools/release/release_rules.h"
#include "tools/release/release_tree.h"
#include "updater/manifest_names.h"
#include "updater/manifest_content.h"
#include "updater/util/md5.h"
#include "updater/zip/archive_reader.h"

namespace fs = std::filesystem;
using namespace release;

namespace {

// Each option once; checks that an option asks for are made in main, in the table's order.
const std::vector<Option> kOptions = {
    {"--tree", "INSTALLED_TREE",
     "compares the listed files with an installation: which change, which are new, which stay"},
    {"--base", "BASE_RECORD",
     "with --tree: mkrelease's NAME_V.base.json; an installation that is not the package's\n"
     "base (a file of the base missing or different) is a problem"},
    {"--json", nullptr, "prints one JSON object instead of the text"},
    {"--code-page", "936|65001", "the updater's code page (default 936, GBK)"},
    {"--install-dir", "DIR", "where the client is installed (default C:\\QRV)"},
    {"--published", "URL",
     "checks the package as URL serves it: the HEAD's length, ranges, a validator and the\n"
     "whole download's digest"},
};

// Printed by --help and also after the error message of a wrong command line, so it has to stay
// complete enough to correct a call with it alone.
constexpr const char* kUsage =
    "usage: checkrelease MANIFEST PACKAGE [--tree INSTALLED_TREE [--base BASE_RECORD]] [--json]\n"
    "                    [--code-page 936|65001] [--install-dir DIR] [--published URL]\n";

constexpr const char* kExitCodes =
    "  0  nothing is wrong\n"
    "  1  problems were found, each is reported\n"
    "  2  a wrong command line, or input that cannot be checked: a file that cannot be read,\n"
    "     a manifest that is no JSON object, a package that is no ZIP archive\n";

// One reported line, used alike for problems and warnings: the list it is put in decides its
// weight, as only problems change the exit code. The kind goes into the JSON report alone, while
// the text report prints name and text.
struct Finding {
  std::string kind;  // a short fixed word: "digest", "unlisted-entry", ...
  std::string name;  // the file concerned, UTF-8, or empty
  std::string text;
};

// The state all checks share. They append to it and go on, so that one run reports as much as it
// can, and the two printers only read it. Some checks read what earlier ones left here:
// CheckRemoveList needs entryKeys from CheckPackage, and CompareWithTree needs the removals of
// CheckRemoveList.
struct Report {
  unsigned codePage = kGbk;
  std::string installDir = kDefaultInstallDir;
  std::string manifestPath, packagePath;
  // Set when an input cannot be judged at all. It outranks the problems in the exit code and in
  // the printed result, and main skips the tree, base and published checks once it is set.
  bool unusable = false;
  // Set in main before CheckManifestMembers runs, which then leaves out its own package-name
  // problem, so that one bad name is not reported twice.
  bool refusedPackageName = false;  // the reader's verdict names the package name
  std::vector<Finding> problems;
  std::vector<Finding> warnings;
  // The word "ok" is a marker and not just display text: PrintJson derives the status from it and
  // PrintText counts it. A changed spelling has to change in all of these places.
  std::vector<std::pair<std::string, std::string>> files;     // name, "ok" or what is wrong
  std::vector<std::pair<std::string, std::string>> removals;  // name, "ok" or what is wrong
  std::vector<std::string> unlisted;
  // Tells a comparison that found nothing from one that was not asked for: the printers leave the
  // tree part out when this is false, and print empty lists when it is true. hasBase does the same
  // for the base part.
  bool hasTree = false;
  std::vector<std::string> changed, added, unchanged;
  std::vector<std::pair<std::string, std::string>> letterCase;  // listed, installed
  std::vector<std::string> removedPresent;
  // Filled by CheckPackage. It stays empty when the package could not be gone through, and then
  // CheckRemoveList cannot notice a name that is both removed and packaged.
  std::set<std::string> entryKeys;  // the package's entries by the updater's key
  bool hasBase = false;
  std::string baseVersion;
  std::vector<std::string> baseMissing, baseDiffers;

  // Code page bytes as UTF-8 for the report; bytes that do not decode are shown escaped.
  std::string Show(const std::string& text) const {
    // The text is converted as a whole: one undecodable byte sends all of it down the escaping
    // path, where also those bytes that would have decoded come out as hexadecimal. For instance
    // the bytes 41 FF, if they do not decode, are shown as A\xff.
    Conversion c = ToUtf8(text, codePage);
    if (c.ok) return c.text;
    std::string shown;
    // Taken as unsigned char because a plain char may be negative: 0xff would then pass the test
    // for ASCII below, and would be widened to a long run of f digits in the format.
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
  // The name is converted here but the text is stored as given. A caller that puts code page bytes
  // into the text has to pass them through Show itself, as the address checks do.
  void Problem(const std::string& kind, const std::string& name, const std::string& text) {
    problems.push_back({kind, Show(name), text});
  }
  void Warning(const std::string& kind, const std::string& name, const std::string& text) {
    warnings.push_back({kind, Show(name), text});
  }
  // Warnings do not count: a report with warnings only still exits with 0. An unusable input gives
  // 2 even though the reason for it is also listed as a problem.
  int ExitCode() const { return unusable ? 2 : problems.empty() ? 0 : 1; }
};

// Takes both separators, since a path on the command line may mix them: C:\out/p.zip gives p.zip.
// A path without a separator is returned whole, and one that ends in a separator gives an empty
// name.
std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Brings names from different sources to one separator before they are compared or shown. It works
// on its own copy, so the caller's name keeps its form.
std::string Separated(std::string name, char separator) {
  for (char& c : name) {
    if (c == '\\' || c == '/') c = separator;
  }
  return name;
}

// Upper-case digits are refused on purpose: digests are compared as plain text in CheckPackage and
// CompareWithTree, without folding the case. The length is tested first, so an empty digest fails
// as well.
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
      // create_directory returns false without an error when the folder already exists, so a
      // folder left by another run is not taken over and a new random name is tried. After 100
      // failed attempts the path stays empty.
      if (fs::create_directory(candidate, error)) path = candidate;
    }
  }
  ~TempDir() {
    if (path.empty()) return;
    std::error_code error;
    // Entries may come out read-only; they must go all the same.
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      // On Windows, adding the write permission clears the read-only attribute, which would
      // otherwise make the removal of that file fail.
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    }
    // The error code form is used throughout the destructor because an exception leaving it would
    // end the program. A folder that cannot be removed is left behind silently.
    fs::remove_all(path, error);
  }
};

// Checks the manifest's own members, without opening the package. Nothing here returns early or
// sets unusable, so several faults of one manifest are reported together. What the update cannot
// do without is a problem; what merely looks odd or is shown incompletely is a warning.
void CheckManifestMembers(Report& r, const ManifestContent& m) {
  if (!m.zipFileName) {
    r.Problem("missing-member", "",
              "update_info.update_zip_file_name is missing: nothing is downloaded");
  } else if (std::string p = PackageNameProblem(*m.zipFileName, r.codePage); !p.empty()) {
    // The updater's own refusal is reported with its verdict.
    if (!r.refusedPackageName) r.Problem("package-name", *m.zipFileName, p);
  } else if (LastName(r.packagePath) != r.Show(*m.zipFileName)) {
    // Only a warning, because a local copy may carry another name than the one it is published
    // under. The manifest's name goes through Show first, so that both sides are compared in the
    // form used for the report.
    r.Warning("package-name", *m.zipFileName,
              "the package checked here is named " + LastName(r.packagePath) +
                  "; it must be published under the manifest's name");
  }
  // The package name ends the package's address.
  if (m.zipFileName) {
    // Separate from the chain above, so a name can be reported both as a bad package name and as
    // unfit for an address. A missing name is already reported there.
    if (std::string p = UrlTextProblem(*m.zipFileName); !p.empty())
      r.Problem("url", *m.zipFileName, "the package name " + p);
  }
  if (std::string p = AddressProblem(m.updateDomainUrl, true); !p.empty()) {
    r.Problem("address", "", "UpdateDomainUrl \"" + r.Show(m.updateDomainUrl) + "\": " + p);
  }
  // This address is optional: an empty one is passed over, whereas UpdateDomainUrl above is
  // checked even when it is empty.
  if (!m.fullPackageAddress.empty()) {
    if (std::string p = AddressProblem(m.fullPackageAddress, false); !p.empty()) {
      r.Problem("address", "", "FullPackageAddress \"" + r.Show(m.fullPackageAddress) + "\": " + p);
    }
  }
  if (m.newVersion.empty())
    r.Warning("missing-member", "",
              "UpdateInfo.Version is empty: the window shows no offered version");
  // Compared only when both versions are given, as an empty one has its own warning. Equal
  // versions count too, since the test is for not above: offering 1.2 to a client at 1.2 gives
  // this warning.
  if (!m.newVersion.empty() && !m.clientVersion.empty() &&
      CompareVersions(m.newVersion, m.clientVersion) <= 0) {
    r.Warning("downgrade", "",
              "Version " + r.Show(m.newVersion) + " is not above ClientVersion " +
                  r.Show(m.clientVersion) + ": the update is a downgrade");
  }
  if (m.clientVersion.empty())
    r.Warning("missing-member", "",
              "ClientVersion is empty: the window shows no installed version");
  // The comparison with the real length is made in CheckPackage, which skips it when the size is
  // missing, so a missing size is reported once.
  if (!m.size) r.Problem("size", "", "update_info.size is missing: the download shows no progress");
  if (m.fileList.empty())
    r.Problem("missing-member", "",
              "update_info.file_list is empty: nothing is verified or restored");
  if (Conversion c = ToUtf8(m.updateLogText, r.codePage); !c.ok) {
    r.Problem("notes", "",
              "UpdateInfo.UpdateLog: " + c.problem + " at byte " + std::to_string(c.offset));
  }
}

// Whether the archive ends in Zip64 records: its end record is preceded by a Zip64 locator.
bool IsZip64(const std::string& path) {
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return false;
  // The end record has 22 bytes and may be followed by a comment of up to 65535, together 65557.
  // The locator of 20 bytes stands right before it. This tail therefore holds both wherever the
  // end record can begin.
  std::string tail(65557 + 20, '\0');
  bool zip64 = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    const long start =
        size > static_cast<long>(tail.size()) ? size - static_cast<long>(tail.size()) : 0;
    std::fseek(f, start, SEEK_SET);
    // Cut to what was really read: in a file shorter than the buffer the rest would be zero bytes,
    // and the search below would start from a wrong end.
    tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    // Searches backwards from the last place where a whole end record fits. The start is one too
    // high because the condition decrements before the body runs: a tail of 22 bytes starts at 1
    // and tests offset 0. With fewer than 22 bytes the loop does not run and the answer is false.
    for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
      if (tail.compare(i, 4, "PK\x05\x06") == 0) {
        // The locator counts only directly before the end record. The test for i >= 20 keeps the
        // unsigned subtraction from wrapping when the record lies near the start of the tail.
        zip64 = i >= 20 && tail.compare(i - 20, 4, "PK\x06\x07") == 0;
        break;
      }
    }
  }
  std::fclose(f);
  return zip64;
}

// Extracts the whole package into the temporary folder with the updater's reader, then compares
// three ways: listed files against entries, entries against the list, and the presence of
// updater.exe. It fills files, unlisted and entryKeys. The early returns leave them empty, and
// only those for a package that cannot be read or opened set unusable.
void CheckPackage(Report& r, const ManifestContent& m, const TempDir& temp) {
  const uint64_t size = StatusOf(r.packagePath).size;
  if (m.size && *m.size != static_cast<double>(size)) {
    char listed[64];
    // Seventeen significant digits are enough to tell any two doubles apart, so the listed number
    // cannot be rounded to look equal to the real size. A size such as 1048576.5 shows its
    // fraction.
    std::snprintf(listed, sizeof listed, "%.17g", *m.size);
    r.Problem("size", "",
              std::string("update_info.size is ") + listed + ", the package has " +
                  std::to_string(size) + " bytes");
  }

  if (IsZip64(r.packagePath)) {
    r.Problem("zip64", "",
              r.packagePath +
                  ": a Zip64 archive (an entry or the archive of 4 GiB or more), "
                  "which the updater's archive reader does not read");
    // Returns with a problem but without unusable: the archive was recognised, so the exit code is
    // 1 and the later checks still run.
    return;
  }
  // The updater's reader takes the system code page's paths; a path it cannot name is read
  // from a copy.
  std::string narrow = NarrowSystemPath(r.packagePath);
  if (narrow.empty()) {
    narrow = temp.path.string() + "/package.zip";
    std::string data;
    std::FILE* f = OpenFile(narrow, "wb");
    bool copied = f != nullptr && ReadWholeFile(r.packagePath, &data) &&
                  std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The close is part of the copy, because buffered bytes may be written only then and a full
    // disk can show up here. It stands before the && so that the file is closed even when the
    // copying has already failed.
    if (f != nullptr) copied = std::fclose(f) == 0 && copied;
    if (!copied) {
      r.Problem("unreadable", "", r.packagePath + " cannot be read");
      r.unusable = true;
      return;
    }
  }
  ArchiveHandle* archive = OpenArchive(narrow.c_str(), nullptr);
  if (archive == nullptr) {
    r.Problem("package", "", r.packagePath + ": the updater cannot open it as a ZIP archive");
    r.unusable = true;
    return;
  }
  const std::string base = temp.path.string() + "/tree";
  fs::create_directory(base);
  SetArchiveBaseDir(archive, base.c_str());
  ArchiveEntry head{};
  // Index -1 asks for the archive as a whole: the number of entries comes back in head.index and
  // bounds the loop below.
  GetArchiveEntry(archive, -1, &head);
  // Extracted as the updater extracts, every entry in order over one folder: a later entry
  // of the same name wins, as it does in the installation.
  // By the updater's key, as Windows finds files: a later entry that reaches the same file wins.
  struct Entry {
    std::string name;  // "/"-separated
    DWORD result = 0;
    DWORD attributes = 0;
  };
  std::map<std::string, Entry> entries;
  for (LONG i = 0; i < head.index; ++i) {
    ArchiveEntry entry{};
    DWORD got = GetArchiveEntry(archive, i, &entry);
    if (got != kArchiveOk) {
      char code[32];
      std::snprintf(code, sizeof code, "0x%lx", static_cast<unsigned long>(got));
      r.Problem("entry", "", "entry " + std::to_string(i) + " cannot be read (code " + code + ")");
      // An entry that cannot be read has no usable name, so it is reported by its number. If it
      // was a listed file, that file is reported as missing below as well.
      continue;
    }
    // Folders are neither listed in the manifest nor compared, so an entry for one must not turn
    // up as unlisted.
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string name = Separated(entry.name, '/');
    // The result is kept and not reported at once, since a later entry may replace this one. What
    // counts is the outcome of the last entry for the key, and it is judged when the listed names
    // are gone through.
    entries[MatchKey(name)] = {name, ExtractArchiveEntry(archive, i, entry.name), entry.attributes};
  }
  CloseArchive(archive);

  std::set<std::string> listed;
  for (const auto& [name, md5] : m.fileList) {
    listed.insert(MatchKey(name));
    std::string verdict = "ok";
    auto it = entries.find(MatchKey(name));
    // The order gives the most basic reason first: the form of the digest, then the presence of
    // the entry, then its extraction. The file is hashed only after all three hold, so a failed
    // extraction is not mistaken for wrong contents.
    if (!IsDigestText(md5)) {
      verdict = "digest is not 32 lower-case hexadecimal digits";
    } else if (it == entries.end()) {
      verdict = "not in the package";
    } else if (it->second.result != kArchiveOk) {
      char code[64];
      std::snprintf(code, sizeof code, "the updater's extraction fails (code 0x%lx)",
                    static_cast<unsigned long>(it->second.result));
      verdict = code;
    } else {
      // Uses the entry's own spelling, not the one in the manifest, because that is the name the
      // file was extracted under. The two may differ in letter case or separator.
      const std::string extracted = base + "\\" + it->second.name;
      const std::string digest = FileMd5(extracted.c_str());
      if (digest != md5) verdict = "the entry's MD5 is " + digest + ", the manifest lists " + md5;
    }
    if (verdict != "ok") r.Problem(it == entries.end() ? "missing-entry" : "digest", name, verdict);
    // Tested apart from the verdict: a file with the right digest can still be read-only, and it
    // then counts as good in the files list while this problem is reported beside it.
    if (it != entries.end() && (it->second.attributes & FILE_ATTRIBUTE_READONLY)) {
      r.Problem("read-only", name, "installed read-only: the next update cannot replace it");
    }
    r.files.emplace_back(r.Show(name), verdict);
  }
  for (const auto& [key, entry] : entries) {
    // Every entry's key is kept, listed or not, before the listed ones are skipped.
    // CheckRemoveList needs the unlisted ones too.
    r.entryKeys.insert(key);
    if (listed.count(key) != 0) continue;
    r.unlisted.push_back(r.Show(entry.name));
    r.Problem("unlisted-entry", entry.name,
              "in the package but not in file_list: installed, never verified, never restored");
  }
  if (entries.count(MatchKey("updater.exe")) == 0) {
    r.Problem("no-updater", "updater.exe",
              "the package has no updater.exe: the updater moves its own aside during the update, "
              "so the installation is left without one");
  }
}

// remove_list, which the updater reads with the same name rules as file_list: what it deletes
// must be a name it may touch, not the running updater, not installed by the same update, nor
// carried by it.
void CheckRemoveList(Report& r, const ManifestContent& m, const std::string& text) {
  // Parses the manifest text again to reach each element of the list as it was written, including
  // those that are not strings. A manifest without the list is in order and returns silently; a
  // list of another type is a problem.
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("update_info") ||
      !doc["update_info"].IsObject() || !doc["update_info"].HasMember("remove_list")) {
    return;
  }
  const rapidjson::Value& list = doc["update_info"]["remove_list"];
  if (!list.IsArray()) {
    r.Problem("remove-list", "", "update_info.remove_list is not an array of names");
    return;
  }
  std::set<std::string> listed;
  for (const auto& [name, md5] : m.fileList) listed.insert(MatchKey(name));
  for (const rapidjson::Value& item : list.GetArray()) {
    if (!item.IsString()) {
      r.Problem("remove-list", "", "update_info.remove_list holds something other than a name");
      continue;
    }
    // Built with the length, as a JSON string may contain a zero byte and would otherwise be cut
    // there, so that a different name would be checked.
    const std::string name(item.GetString(), item.GetStringLength());
    std::string verdict = "ok";
    const std::string key = MatchKey(name);
    // The first reason that applies is the only one given. The name rules come first, and
    // file_list goes before the package because a name normally stands in both: it is then
    // reported as listed rather than as merely packaged.
    if (std::string p = FileNameProblem(name, r.installDir); !p.empty()) {
      verdict = p;
    } else if (key == MatchKey("updater.exe")) {
      verdict =
          "the running updater, which an update never deletes: the updater refuses the "
          "manifest";
    } else if (listed.count(key) != 0) {
      verdict = "also in file_list: the update would install it and delete it";
    } else if (r.entryKeys.count(key) != 0) {
      verdict = "in the package: the update would install it and delete it";
    }
    if (verdict != "ok") r.Problem("remove-list", name, verdict);
    // Names with a bad verdict are kept as well, so the report shows the whole list.
    // CompareWithTree later looks all of them up in the installation.
    r.removals.emplace_back(r.Show(name), verdict);
  }
}

// The installed files by the updater's key: Windows finds "Package.json" at "package.json".
std::map<std::string, TreeFile> InstalledFiles(const std::string& tree) {
  // If two names in the tree share a key, the later one read stays, so each key stands for one
  // file.
  std::map<std::string, TreeFile> installed;
  for (const TreeFile& f : ReadTree(tree).files) installed[MatchKey(f.name)] = f;
  return installed;
}

// Sorts each listed file into exactly one of added, changed and unchanged. None of this is a
// problem: the lists tell what the update would do to this installation. The removed names come
// from r.removals, so CheckRemoveList has to run before.
void CompareWithTree(Report& r, const ManifestContent& m,
                     const std::map<std::string, TreeFile>& installed) {
  r.hasTree = true;
  for (const auto& [name, md5] : m.fileList) {
    const std::string shown = r.Show(name);
    auto it = installed.find(MatchKey(shown));
    if (it == installed.end()) {
      r.added.push_back(shown);
      continue;
    }
    const std::string installedName = Separated(it->second.name, '\\');
    // The separators were made equal above, so what is left is a real difference in spelling:
    // data\map.dat listed and data\Map.dat installed gives a pair here, and the file is still
    // compared by its digest below.
    if (installedName != shown) r.letterCase.emplace_back(shown, installedName);
    (FileDigest(it->second.path) == md5 ? r.unchanged : r.changed).push_back(shown);
  }
  for (const auto& [name, verdict] : r.removals) {
    if (installed.count(MatchKey(name)) != 0) r.removedPresent.push_back(name);
  }
}

// mkrelease's base record against an installation: a package made from a base fits an
// installation of exactly that base.
bool CheckBase(Report& r, const ManifestContent& m, const std::string& recordPath,
               const std::map<std::string, TreeFile>& installed) {
  std::string text;
  rapidjson::Document record;
  // The tests depend on their order: the text is parsed only if it was read, and members are
  // looked up only in an object, as RapidJSON requires. A record that fails any of them makes the
  // run unusable.
  if (!ReadWholeFile(recordPath, &text) || record.Parse(text.data(), text.size()).HasParseError() ||
      !record.IsObject() || !record.HasMember("files") || !record["files"].IsArray() ||
      !record.HasMember("base_version") || !record["base_version"].IsString()) {
    r.Problem("unreadable", "", recordPath + " is no base record");
    r.unusable = true;
    return false;
  }
  r.hasBase = true;
  r.baseVersion = record["base_version"].GetString();
  // A record of another version is reported but does not stop the check, so the files that differ
  // are still named.
  if (r.baseVersion != r.Show(m.clientVersion)) {
    r.Problem("base-record", "",
              recordPath + " is the record of a release from " + r.baseVersion +
                  ", the manifest's ClientVersion is " + r.Show(m.clientVersion));
  }
  // Goes through the record and not through the installation: files that are installed but unknown
  // to the record are not looked at. An element without a name and digest as strings is passed
  // over.
  for (const rapidjson::Value& f : record["files"].GetArray()) {
    if (!f.IsObject() || !f.HasMember("name") || !f["name"].IsString() || !f.HasMember("md5") ||
        !f["md5"].IsString()) {
      continue;
    }
    const std::string name = f["name"].GetString();
    auto it = installed.find(MatchKey(name));
    if (it == installed.end()) {
      r.baseMissing.push_back(name);
      r.Problem("not-base", name,
                "missing from the installation: it is not " + r.baseVersion +
                    ", which the package was made from");
    } else if (FileDigest(it->second.path) != f["md5"].GetString()) {
      r.baseDiffers.push_back(name);
      r.Problem("not-base", name,
                "differs from " + r.baseVersion +
                    ", which the package was made from: the installation is another version");
    }
  }
  return true;
}

// Writes the whole report into a buffer and prints it as one object. The tree and base members are
// present only when those checks ran, so a reader of the JSON has to test for them.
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
  // Splits each stored verdict in two: status is a fixed word that programs can test, and check
  // carries the verdict itself, which is "ok" or the reason.
  auto checks = [&](const char* key, const std::vector<std::pair<std::string, std::string>>& list) {
    w.Key(key);
    w.StartArray();
    for (const auto& [name, verdict] : list) {
      w.StartObject();
      w.Key("name");
      w.String(name.c_str());
      w.Key("status");
      w.String(verdict == "ok" ? "ok" : "problem");
      w.Key("check");
      w.String(verdict.c_str());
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
  // Follows the same precedence as ExitCode, so the word and the number agree: unusable with 2,
  // clean with 0, problems with 1.
  w.String(r.unusable ? "unusable" : r.problems.empty() ? "clean" : "problems");
  w.Key("exit");
  w.Int(r.ExitCode());
  findings("problems", r.problems);
  findings("warnings", r.warnings);
  checks("files", r.files);
  checks("remove_list", r.removals);
  names("unlisted", r.unlisted);
  if (r.hasTree) {
    w.Key("tree");
    w.StartObject();
    names("changed", r.changed);
    names("new", r.added);
    names("unchanged", r.unchanged);
    w.Key("letter_case");
    w.StartArray();
    for (const auto& [listed, installed] : r.letterCase) {
      w.StartObject();
      w.Key("listed");
      w.String(listed.c_str());
      w.Key("installed");
      w.String(installed.c_str());
      w.EndObject();
    }
    w.EndArray();
    names("removed", r.removedPresent);
    w.EndObject();
  }
  if (r.hasBase) {
    w.Key("base");
    w.StartObject();
    w.Key("version");
    w.String(r.baseVersion.c_str());
    w.Key("matches");
    w.Bool(r.baseMissing.empty() && r.baseDiffers.empty());
    names("missing", r.baseMissing);
    names("differs", r.baseDiffers);
    w.EndObject();
  }
  w.EndObject();
  std::printf("%s\n", buffer.GetString());
}

void PrintText(const Report& r) {
  std::printf("checkrelease: %s with %s\n", r.manifestPath.c_str(), r.packagePath.c_str());
  size_t good = 0;
  // Each comparison adds 1 or 0, which gives the number of listed files whose verdict is "ok".
  for (const auto& f : r.files) good += f.second == "ok";
  if (!r.files.empty()) {
    std::printf("  files:    %zu listed, %zu extract with their listed digest\n", r.files.size(),
                good);
  }
  if (!r.removals.empty()) std::printf("  removes:  %zu files\n", r.removals.size());
  for (const Finding& f : r.problems) {
    std::printf("  problem:  %s%s%s\n", f.name.c_str(), f.name.empty() ? "" : ": ", f.text.c_str());
  }
  for (const Finding& f : r.warnings) {
    std::printf("  warning:  %s%s%s\n", f.name.c_str(), f.name.empty() ? "" : ": ", f.text.c_str());
  }
  if (r.hasTree) {
    // Prints the count and then the names in brackets, which are left out when there are none: two
    // changed files give "changes:  2 (a, b)", an empty list just its 0. The label is padded to
    // nine characters so that the counts line up.
    auto list = [](const char* what, const std::vector<std::string>& names) {
      std::printf("  %-9s %zu", what, names.size());
      for (size_t i = 0; i < names.size(); ++i)
        std::printf("%s%s", i ? ", " : " (", names[i].c_str());
      std::printf("%s\n", names.empty() ? "" : ")");
    };
    list("changes:", r.changed);
    list("new:", r.added);
    list("stays:", r.unchanged);
    if (!r.removedPresent.empty()) list("removed:", r.removedPresent);
    for (const auto& [listed, installed] : r.letterCase) {
      std::printf("  case:     %s is installed as %s; the updater writes it there\n",
                  listed.c_str(), installed.c_str());
    }
  }
  if (r.hasBase) {
    std::printf("  base:     %s %s\n", r.baseVersion.c_str(),
                r.baseMissing.empty() && r.baseDiffers.empty() ? "matches the installation"
                                                               : "is not the installation");
  }
  std::printf("checkrelease: %s\n",
              r.unusable           ? "cannot be checked"
              : r.problems.empty() ? "clean"
                                   : (std::to_string(r.problems.size()) + " problem(s)").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args = ParseArguments(ProgramArguments(argc, argv), kOptions);
  // Version and help are answered before any error is looked at, so they work without the two file
  // arguments and exit with 0.
  if (args.toolVersion) {
    std::printf("%s\n", ToolVersion("checkrelease").c_str());
    return 0;
  }
  if (args.help) {
    std::printf("%s", HelpText(kUsage, kOptions, kExitCodes).c_str());
    return 0;
  }
  // Each of these checks runs only while no error is set, so the first one found is the one
  // reported. args.plain[2] is read only when there are more than two arguments.
  if (args.error.empty() && args.plain.size() != 2) {
    args.error = args.plain.size() < 2 ? "a manifest and a package are needed, in this order"
                                       : "unexpected argument \"" + args.plain[2] +
                                             "\": checkrelease takes one manifest and one package";
  }
  const std::string codePage = args.Get("--code-page", "936");
  if (args.error.empty() && codePage != "936" && codePage != "65001") {
    args.error = "--code-page takes 936 or 65001";
  }
  if (args.error.empty() && args.Has("--base") && !args.Has("--tree")) {
    args.error = "--base needs --tree: the installation to check against the base";
  }
  if (!args.error.empty()) {
    std::fprintf(stderr, "checkrelease: %s\n%s(checkrelease --help lists every option)\n",
                 args.error.c_str(), kUsage);
    return 2;
  }
  Report r;
  // Cannot throw, as only 936 and 65001 get past the check above.
  r.codePage = static_cast<unsigned>(std::stoul(codePage));
  r.installDir = args.Get("--install-dir", kDefaultInstallDir);
  r.manifestPath = args.plain[0];
  r.packagePath = args.plain[1];

  std::string text;
  // These are the conditions for checking anything at all. The first that fails ends the checks,
  // but the report is still printed below, in JSON if that was asked for.
  if (!ReadWholeFile(r.manifestPath, &text)) {
    r.Problem("unreadable", "", r.manifestPath + " cannot be read");
    r.unusable = true;
  } else if (StatusOf(r.packagePath).kind != PathKind::File) {
    r.Problem("unreadable", "", r.packagePath + " is not a file");
    r.unusable = true;
  } else if (args.Has("--tree") && StatusOf(args.Get("--tree")).kind != PathKind::Folder) {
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
      // A refused remove_list element is reported by the remove_list check, with its reason.
      if (reading.verdict == ManifestVerdict::UnsafeName && !reading.unsafeRemoval) {
        // Compares an optional with a string: a manifest without a package name gives false, and
        // the refused name is then described as that of a file. The checks go on after a refusal
        // to find further problems.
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
      // Measured in the converted form if the text converts, otherwise in its raw bytes, so the
      // length is checked even for a manifest with broken text. A length equal to the limit
      // passes.
      size_t length = CommandLineLength(utf8.ok ? utf8.text : text, r.installDir);
      if (length > kCommandLineLimit) {
        r.Problem("command-line", "",
                  "the manifest is too long for the Windows command line: " +
                      std::to_string(length) + " characters with the updater's path, " +
                      std::to_string(kCommandLineLimit) + " at most");
      }
      // Lives until the end of this block, so the extracted files are removed before the report is
      // printed. Nothing in the report may refer to them.
      TempDir temp;
      if (temp.path.empty()) {
        r.Problem("unreadable", "", "no temporary folder to extract the package into");
        r.unusable = true;
      } else {
        CheckPackage(r, m, temp);
      }
      // Has to follow CheckPackage for the package's keys and precede the tree comparison, which
      // reads its removals. It runs even when the package was unusable, as most of its rules need
      // only the manifest.
      CheckRemoveList(r, m, text);
      if (!r.unusable && args.Has("--tree")) {
        // Read once and used by both comparisons, so they judge the same listing of the folder.
        const auto installed = InstalledFiles(args.Get("--tree"));
        CompareWithTree(r, m, installed);
        if (args.Has("--base")) CheckBase(r, m, args.Get("--base"), installed);
      }
      // The package as the server publishes it, against this one.
      if (!r.unusable && args.Has("--published")) {
        CheckPublished(
            args.Get("--published"), r.packagePath,
            [&](const std::string& kind, const std::string& text) { r.Problem(kind, "", text); });
      }
    }
  }
  if (args.Has("--json")) {
    PrintJson(r);
  } else {
    PrintText(r);
  }
  return r.ExitCode();
}
