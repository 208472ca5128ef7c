// The user's commands: clicks on the window's buttons and on the full package's link.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32.h"
#include "updater/process_exit.h"
#include "updater/update_main_form.h"
#include "updater/client_start.h"
#include "updater/log/daily_log.h"
#include "updater/util/process_control.h"

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters of a web address, escapes aside: letters, digits and - . _ ~ : / ? # [ ] @ !
// $ & ( ) * + , ; =. Blanks, quotes, backslashes, control and non-ASCII bytes are none: the shell
// would split the address there or read it otherwise than the browser does.
bool IsAddressCharacter(char c) {
  return IsAsciiLetter(c) || IsDigit(c) ||
         (c != '\0' && std::strchr("-._~:/?#[]@!$&()*+,;=", c) != nullptr);
}

// Removes `prefix` from the front of `rest` when it is there, letter case aside.
bool TakePrefix(std::string_view& rest, std::string_view prefix) {
  if (rest.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = rest[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  rest.remove_prefix(prefix.size());
  return true;
}

// A host name of letters, digits, "-" and ".", or a bracketed IPv6 address; then an optional
// port of 1 to 5 digits. No user name: "http://known.example@elsewhere/" is elsewhere.
bool IsHostAndPort(std::string_view authority) {
  size_t hostEnd = 0;
  if (!authority.empty() && authority[0] == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos || hostEnd == 1) return false;
    for (size_t i = 1; i < hostEnd; ++i) {
      if (!IsHexDigit(authority[i]) && authority[i] != ':' && authority[i] != '.') return false;
    }
    ++hostEnd;
  } else {
    while (hostEnd < authority.size() &&
           (IsAsciiLetter(authority[hostEnd]) || IsDigit(authority[hostEnd]) ||
            authority[hostEnd] == '-' || authority[hostEnd] == '.'))
      ++hostEnd;
    if (hostEnd == 0) return false;
  }
  std::string_view port = authority.substr(hostEnd);
  if (port.empty()) return true;
  if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
  for (char c : port.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Only an http or https address with a host, written in address characters, is handed to the
// shell: anything else could start a local program or carry more than one address.
bool IsWebAddress(const std::string& address) {
  std::string_view rest(address);
  if (!TakePrefix(rest, "http://") && !TakePrefix(rest, "https://")) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (i + 2 >= rest.size() || !IsHexDigit(rest[i + 1]) || !IsHexDigit(rest[i + 2]))
        return false;
      i += 2;
    } else if (!IsAddressCharacter(rest[i])) {
      return false;
    }
  }
  return IsHostAndPort(rest.substr(0, rest.find_first_of("/?#")));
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
    } else {
      LogLine("full package address not opened, not a web address: " + fullPackageAddress);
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
