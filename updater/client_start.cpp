#include "updater/client_start.h"

#include <string>

#include "updater/log/daily_log.h"
#include "updater/util/file_helpers.h"
#include "updater/util/process_control.h"

void StartClient() {
  const std::string directory = ModuleDirectory();
  if (directory.empty()) {
    DailyLog log;
    log.Open();
    log.Write(log.TimestampPrefix());
    log.Write("StartClient: the updater's directory is unknown, QRVMgr.exe not started");
    log.EndLine();
    return;
  }
  StartClient(directory);
}

void StopClient() {
  StopClient(ModuleDirectory());
}
