// The user's commands: clicks on the window's buttons and on the full package's link.
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "updater/process_exit.h"
#include "updater/update_main_form.h"
#include "updater/client_start.h"
#include "updater/util/process_control.h"

namespace {

// Only web addresses are handed to the shell: anything else could start a local program.
bool IsWebAddress(const std::string& address) {
  auto startsWith = [&](const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (address.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

bool UpdateMainForm::RefusesClose(int current) {
  return current == Applying || current == Verifying || current == RollingBack;
}

void UpdateMainForm::ShowCloseRefusal(int current) {
  if (closebtn != nullptr) closebtn->SetEnabled(!RefusesClose(current));
}

void UpdateMainForm::Notify(TNotifyUI& msg) {
  if (msg.sType == "windowinit") return;
  if (msg.sType == "link") {
    if (IsWebAddress(fullPackageAddress)) {
      ShellExecuteA(nullptr, "open", fullPackageAddress.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return;
  }
  if (msg.sType != "click") return;

  CControlUI* sender = msg.pSender;
  if (sender == closebtn) {
    // Package application, verification and rollback must not be cut off half-way.
    if (RefusesClose(state)) return;
    EndProcess(0);
  } else if (sender == minbtn) {
    SendMessageA(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (sender == update1 || sender == update2) {
    StopClient();
    SetState(Downloading);
  } else if (sender == no_update) {
    StartClient();
    EndProcess(0);
  }
}
