// The download panel: progress bar, percentage, speed and arrived size.
#include <string>

// The download's header first: on Windows its socket header must come before the system's.
#include "updater/net/download_progress.h"

#include "updater/process_exit.h"
#include "updater/update_main_form.h"

int UpdateMainForm::OnDownloadProgress(void* userData, double speed, double /*secondsLeft*/,
                                       double percent) {
  if (userData == nullptr) return 1;
  UpdateMainForm* form = static_cast<UpdateMainForm*>(userData);
  const std::string speedText = FormatSpeedText(speed);
  const std::string sizeText = FormatSizeText(percent, form->packageSize);
  form->ShowDownloadProgress(ProgressPercentValue(percent), speedText.c_str(), sizeText.c_str());
  return 0;
}

void UpdateMainForm::ShowDownloadProgress(int percent, const char* speedText,
                                          const char* sizeText) {
  ParkIfProcessEnding();
  if (download_progress != nullptr) download_progress->SetValue(percent);
  const std::string percentText = FormatPercentText(percent);
  if (download_percent != nullptr) download_percent->SetText(percentText.c_str());
  if (download_speed != nullptr) download_speed->SetText(speedText);
  if (download_info != nullptr) download_info->SetText(sizeText);
}
