// The update manifest: one JSON object, read once at start-up into the record.
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "updater/log/daily_log.h"
#include "updater/manifest_content.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

void UpdateMainForm::ParseManifest(const std::string& manifest) {
  try {
    ManifestReading reading = ReadManifest(manifest);
    if (reading.verdict != ManifestVerdict::Valid) {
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
      if (reading.verdict == ManifestVerdict::UnsafeName) {
        log.Write(log.TimestampPrefix());
        log.Write("不安全的文件名 ");
        log.Write(reading.unsafeName);
        log.EndLine();
      }
      SetState(Failed);
      return;
    }

    ManifestContent& m = reading.content;
    if (m.needUpdate) needUpdate = *m.needUpdate;
    fullPackageAddress = m.fullPackageAddress;
    clientVersion = m.clientVersion;
    newVersion = m.newVersion;
    updateLogText = m.updateLogText;
    fileList = std::move(m.fileList);
    removeList = std::move(m.removeList);
    if (m.zipFileName) {
      zipFileName = *m.zipFileName;
      packageUrl = m.packageUrl;
    }

    char documents[MAX_PATH];
    std::memset(documents, 0, sizeof documents);
    if (SUCCEEDED(
            SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
      packageSize = static_cast<float>(m.size.value_or(0.0));
      manifestSize = m.size.value_or(-1.0);
      downloadDir = std::string(documents) + "\\tbn\\update";
      CreateDirectoryTree(downloadDir);
    }
  } catch (...) {
    SetState(Failed);
  }
}
