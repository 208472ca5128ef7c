// The update manifest: one JSON object, read once at start-up into the record.
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "platform/win32.h"
#include "updater/log/daily_log.h"
#include "updater/manifest_names.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

namespace {

using rapidjson::Value;

// The member `name` of `object` when it has the type `isType` asks for, else null: a member of
// another type counts as absent. The first of two equal names is the one found.
template <typename TypeCheck>
const Value* Member(const Value& object, const char* name, TypeCheck isType) {
  if (!object.IsObject()) return nullptr;
  Value::ConstMemberIterator it = object.FindMember(name);
  if (it == object.MemberEnd() || !isType(it->value)) return nullptr;
  return &it->value;
}

const Value* ObjectMember(const Value& object, const char* name) {
  return Member(object, name, [](const Value& v) { return v.IsObject(); });
}
const Value* StringMember(const Value& object, const char* name) {
  return Member(object, name, [](const Value& v) { return v.IsString(); });
}

std::string Text(const Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// The first fileList name that would reach outside the installation, or null.
const Value* FirstUnsafeName(const Value& root) {
  const Value* info = ObjectMember(root, "update_info");
  if (info == nullptr) return nullptr;
  const Value* list = Member(*info, "file_list", [](const Value& v) { return v.IsArray(); });
  if (list == nullptr) return nullptr;
  for (const Value& element : list->GetArray()) {
    const Value* name = StringMember(element, "file_name");
    if (name != nullptr && StringMember(element, "md5") != nullptr &&
        !IsSafeRelativeName(Text(*name))) {
      return name;
    }
  }
  return nullptr;
}

}  // namespace

void UpdateMainForm::ParseManifest(const std::string& manifest) {
  try {
    rapidjson::Document document;
    document.Parse(manifest.data(), manifest.size());
    const Value* unsafe = nullptr;
    if (!document.HasParseError() && document.IsObject()) unsafe = FirstUnsafeName(document);
    if (document.HasParseError() || !document.IsObject() || unsafe != nullptr) {
      DailyLog log;
      log.Open();
      log.Write(log.TimestampPrefix());
      log.Write("不合法的JSON格式");
      log.EndLine();
      log.Write(log.TimestampPrefix());
      log.Write("-----------------");
      log.EndLine();
      log.Write(log.TimestampPrefix());
      log.Write(manifest);
      log.EndLine();
      log.Write(log.TimestampPrefix());
      log.Write("-----------------");
      log.EndLine();
      if (unsafe != nullptr) {
        log.Write(log.TimestampPrefix());
        log.Write("不安全的文件名 ");
        log.Write(Text(*unsafe));
        log.EndLine();
      }
      SetState(Failed);
      return;
    }

    std::string baseAddress;
    if (const Value* cfg = ObjectMember(document, "update_cfg")) {
      if (const Value* need =
              Member(*cfg, "NeedUpdate", [](const Value& v) { return v.IsInt(); })) {
        needUpdate = need->GetInt() == 1;
      }
      if (const Value* v = StringMember(*cfg, "FullPackageAddress")) fullPackageAddress = Text(*v);
      if (const Value* v = StringMember(*cfg, "ClientVersion")) clientVersion = Text(*v);
      if (const Value* info = ObjectMember(*cfg, "UpdateInfo")) {
        if (const Value* v = StringMember(*info, "Version")) newVersion = Text(*v);
        if (const Value* v = StringMember(*info, "UpdateDomainUrl")) baseAddress = Text(*v);
        if (const Value* v = StringMember(*info, "UpdateLog")) updateLogText = Text(*v);
      }
    }

    fileList.clear();
    const Value* info = ObjectMember(document, "update_info");
    if (info != nullptr) {
      if (const Value* list =
              Member(*info, "file_list", [](const Value& v) { return v.IsArray(); })) {
        for (const Value& element : list->GetArray()) {
          const Value* name = StringMember(element, "file_name");
          const Value* md5 = StringMember(element, "md5");
          // An entry without a name and a digest cannot be checked: skipped.
          if (name == nullptr || md5 == nullptr) continue;
          fileList[Text(*name)] = Text(*md5);  // the last of equal names wins
        }
      }
      if (const Value* v = StringMember(*info, "update_zip_file_name")) {
        zipFileName = Text(*v);
        packageUrl = baseAddress + zipFileName;
      }
    }

    char documents[MAX_PATH];
    std::memset(documents, 0, sizeof documents);
    if (SUCCEEDED(
            SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
      const Value* size = info != nullptr
                              ? Member(*info, "size", [](const Value& v) { return v.IsNumber(); })
                              : nullptr;
      packageSize = size != nullptr ? static_cast<float>(size->GetDouble()) : 0.0f;
      downloadDir = std::string(documents) + "\\tbn\\update";
      CreateDirectoryTree(downloadDir);
    }
  } catch (...) {
    SetState(Failed);
  }
}
