// What an update manifest says, read the way the updater reads it: RapidJSON's default parse,
// members looked up by exact name, a member of another type than expected counted as absent.
// The updater record copies the content into its fields; the release tools check it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ManifestContent {
  std::optional<bool> needUpdate;  // NeedUpdate, when it is a 32-bit integer: whether it is 1
  std::string fullPackageAddress;
  std::string clientVersion;
  std::string newVersion;       // UpdateInfo.Version
  std::string updateDomainUrl;  // the base of the package address
  std::string updateLogText;
  std::optional<std::string> zipFileName;  // update_zip_file_name
  std::string packageUrl;                  // base + zip name, set only with a zip name
  std::optional<double> size;
  // Name to digest, in byte-wise order of the names; the last of equal names wins.
  std::map<std::string, std::string> fileList;
  // remove_list: the files the new version no longer has, in manifest order.
  std::vector<std::string> removeList;
};

enum class ManifestVerdict {
  Valid,
  InvalidJson,  // not JSON, or a root that is not an object
  // A package or file_list name that would reach outside its directory or is reserved, or a
  // remove_list element that is no such name, is also listed, or names the updater.
  UnsafeName,
};

struct ManifestReading {
  ManifestVerdict verdict = ManifestVerdict::InvalidJson;
  std::string unsafeName;      // with UnsafeName: the first such name
  bool unsafeRemoval = false;  // with UnsafeName: it is a remove_list element
  ManifestContent content;     // filled unless the text is invalid JSON
  // Members that are present but not read: of another type than the reader takes, or a
  // file_list element without a string name and digest. One "path: reason" text each.
  std::vector<std::string> ignored;
};

ManifestReading ReadManifest(const std::string& text);
