#include "updater/manifest_content.h"

#include <unordered_set>

#include <rapidjson/document.h>

#include "updater/install/target_key.h"
#include "updater/manifest_names.h"

namespace {

using rapidjson::Value;

enum class Kind { Object, Array, String, Int, Number };

bool HasKind(const Value& v, Kind kind) {
  switch (kind) {
    case Kind::Object:
      return v.IsObject();
    case Kind::Array:
      return v.IsArray();
    case Kind::String:
      return v.IsString();
    case Kind::Int:
      return v.IsInt();
    case Kind::Number:
      return v.IsNumber();
  }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Object:
      return "an object";
    case Kind::Array:
      return "an array";
    case Kind::String:
      return "a string";
    case Kind::Int:
      return "a 32-bit integer";
    case Kind::Number:
      return "a number";
  }
  return "";
}

std::string Text(const Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// Looks members up and notes every one that is there but of another kind, which the reader
// treats as absent. The first of two equal names is the one found.
class MemberReader {
 public:
  explicit MemberReader(std::vector<std::string>* ignored) : ignored_(ignored) {}

  const Value* Get(const Value& object, const std::string& path, const char* name, Kind kind) {
    if (!object.IsObject()) return nullptr;
    Value::ConstMemberIterator it = object.FindMember(name);
    if (it == object.MemberEnd()) return nullptr;
    if (!HasKind(it->value, kind)) {
      if (ignored_ != nullptr) {
        ignored_->push_back(path + name + ": not " + KindName(kind) + ", taken as absent");
      }
      return nullptr;
    }
    return &it->value;
  }

 private:
  std::vector<std::string>* ignored_;
};

const Value* FileList(const Value& root, MemberReader& members) {
  const Value* info = members.Get(root, "", "update_info", Kind::Object);
  if (info == nullptr) return nullptr;
  return members.Get(*info, "update_info.", "file_list", Kind::Array);
}

bool IsRefusedName(const std::string& name) {
  return !IsSafeRelativeName(name) || IsReservedName(name);
}

const Value* RemoveList(const Value& root, MemberReader& members) {
  const Value* info = members.Get(root, "", "update_info", Kind::Object);
  if (info == nullptr) return nullptr;
  return members.Get(*info, "update_info.", "remove_list", Kind::Array);
}

// The first name that would reach outside the places the updater owns, or none: the package
// name, then the file_list names, then the remove_list elements. A file is either installed or
// removed, never both, and the running updater is never removed: a remove_list element that is
// no name (not a string, or naming the installation itself), a listed name (as the file system
// compares names) or updater.exe is refused too.
std::optional<std::string> FirstUnsafeName(const Value& root, bool* inRemoveList) {
  MemberReader quiet(nullptr);
  if (const Value* info = quiet.Get(root, "", "update_info", Kind::Object)) {
    const Value* package = quiet.Get(*info, "", "update_zip_file_name", Kind::String);
    if (package != nullptr && !IsSafePackageName(Text(*package), GetACP())) return Text(*package);
  }
  std::unordered_set<std::string> listed;
  if (const Value* list = FileList(root, quiet)) {
    for (const Value& element : list->GetArray()) {
      const Value* name = quiet.Get(element, "", "file_name", Kind::String);
      if (name == nullptr || quiet.Get(element, "", "md5", Kind::String) == nullptr) continue;
      if (IsRefusedName(Text(*name))) return Text(*name);
      listed.insert(TargetKey(Text(*name)));
    }
  }
  const Value* removals = RemoveList(root, quiet);
  if (removals == nullptr) return std::nullopt;
  *inRemoveList = true;
  size_t index = 0;
  for (const Value& element : removals->GetArray()) {
    if (!element.IsString()) return "update_info.remove_list[" + std::to_string(index) + "]";
    const std::string name = Text(element);
    const std::string key = TargetKey(name);
    if (IsRefusedName(name) || key.empty() || key == "." || listed.count(key) != 0 ||
        key == "updater.exe")
      return name;
    ++index;
  }
  return std::nullopt;
}

}  // namespace

ManifestReading ReadManifest(const std::string& text) {
  ManifestReading reading;
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError() || !document.IsObject()) return reading;
  reading.verdict = ManifestVerdict::Valid;
  bool inRemoveList = false;
  if (std::optional<std::string> unsafe = FirstUnsafeName(document, &inRemoveList)) {
    reading.unsafeRemoval = inRemoveList;
    reading.verdict = ManifestVerdict::UnsafeName;
    reading.unsafeName = *unsafe;
  }

  ManifestContent& m = reading.content;
  MemberReader members(&reading.ignored);
  if (const Value* cfg = members.Get(document, "", "update_cfg", Kind::Object)) {
    const std::string at = "update_cfg.";
    if (const Value* need = members.Get(*cfg, at, "NeedUpdate", Kind::Int)) {
      m.needUpdate = need->GetInt() == 1;
    }
    if (const Value* v = members.Get(*cfg, at, "FullPackageAddress", Kind::String)) {
      m.fullPackageAddress = Text(*v);
    }
    if (const Value* v = members.Get(*cfg, at, "ClientVersion", Kind::String)) {
      m.clientVersion = Text(*v);
    }
    if (const Value* info = members.Get(*cfg, at, "UpdateInfo", Kind::Object)) {
      const std::string in = at + "UpdateInfo.";
      if (const Value* v = members.Get(*info, in, "Version", Kind::String)) m.newVersion = Text(*v);
      if (const Value* v = members.Get(*info, in, "UpdateDomainUrl", Kind::String)) {
        m.updateDomainUrl = Text(*v);
      }
      if (const Value* v = members.Get(*info, in, "UpdateLog", Kind::String)) {
        m.updateLogText = Text(*v);
      }
    }
  }

  if (const Value* info = members.Get(document, "", "update_info", Kind::Object)) {
    const std::string at = "update_info.";
    if (const Value* list = members.Get(*info, at, "file_list", Kind::Array)) {
      size_t index = 0;
      for (const Value& element : list->GetArray()) {
        const std::string path = at + "file_list[" + std::to_string(index++) + "].";
        const Value* name = members.Get(element, path, "file_name", Kind::String);
        const Value* md5 = members.Get(element, path, "md5", Kind::String);
        // An entry without a name and a digest cannot be checked: skipped.
        if (name == nullptr || md5 == nullptr) {
          reading.ignored.push_back(path.substr(0, path.size() - 1) +
                                    ": without a string file_name and md5, skipped");
          continue;
        }
        m.fileList[Text(*name)] = Text(*md5);
      }
    }
    if (const Value* list = members.Get(*info, at, "remove_list", Kind::Array)) {
      for (const Value& element : list->GetArray()) {
        if (element.IsString()) m.removeList.push_back(Text(element));
      }
    }
    if (const Value* v = members.Get(*info, at, "update_zip_file_name", Kind::String)) {
      m.zipFileName = Text(*v);
      m.packageUrl = m.updateDomainUrl + *m.zipFileName;
    }
    if (const Value* v = members.Get(*info, at, "size", Kind::Number)) m.size = v->GetDouble();
  }
  return reading;
}
