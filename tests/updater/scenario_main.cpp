// The updater as the tests drive it: the real start-up (window, manifest, first state, message
// loop), with every state it enters appended to $UPDATER_TEST_STATES and the steps of
// $UPDATER_TEST_SCRIPT carried out on the window as a person would, through the display's input:
//   click NAME   press and release the mouse over the centre of the control NAME
//   wait N [K]   wait until state N has been entered (K times, default once)
//   file PATH    wait until the file PATH exists (a host path without blanks)
//   traced NAME  wait until the kit's trace ($UIKIT_TRACE) shows the control NAME visible: the
//                kit writes that line once it has painted the control
//   altf4        press Alt+F4 on the window
// Steps are separated by ";". With $UPDATER_TEST_FAIL_EXTRACTION set, the package application
// raises an allocation failure as its extraction begins.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "updater/command_line.h"
#include "updater/install/package_application.h"
#include "updater/process_exit.h"
#include "updater/start_up.h"
#include "updater/state_observer.h"
#include "updater/update_main_form.h"

namespace {

std::atomic<int> timesEntered[32];

void FailExtraction() {
  throw std::bad_alloc();
}

void RecordState(UpdateMainForm& /*form*/, int state) {
  if (state >= 0 && state < 32) ++timesEntered[state];
  if (const char* path = std::getenv("UPDATER_TEST_STATES")) {
    if (FILE* file = std::fopen(path, "ab")) {
      std::fprintf(file, "%d\n", state);
      std::fclose(file);
    }
  }
}

void Click(UpdateMainForm* form, const std::string& name) {
  CControlUI* control = nullptr;
  RECT rc{0, 0, 0, 0};
  // The control has a place once the window has been laid out.
  for (;;) {
    control = form->paintManager.FindControl(name.c_str());
    if (control != nullptr) rc = control->GetPos();
    if (control != nullptr && control->IsShown() && rc.right > rc.left && rc.bottom > rc.top) {
      break;
    }
    Sleep(5);
  }
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(form->GetHWND(), &pt);
  StandinInjectMouse(StandinMouseAction::kMove, pt.x, pt.y);
  StandinInjectMouse(StandinMouseAction::kLeftDown, pt.x, pt.y);
  StandinInjectMouse(StandinMouseAction::kLeftUp, pt.x, pt.y);
}

void Drive(UpdateMainForm* form, std::string script) {
  std::stringstream steps(script);
  std::string step;
  while (std::getline(steps, step, ';')) {
    std::stringstream words(step);
    std::string verb, argument, count;
    words >> verb >> argument >> count;
    const int times = count.empty() ? 1 : std::atoi(count.c_str());
    if (verb == "click") {
      Click(form, argument);
    } else if (verb == "altf4") {
      StandinInjectKey(VK_MENU, TRUE);
      StandinInjectKey(VK_F4, TRUE);
      StandinInjectKey(VK_F4, FALSE);
      StandinInjectKey(VK_MENU, FALSE);
    } else if (verb == "wmclose") {
      PostMessageA(form->GetHWND(), WM_CLOSE, 0, 0);
    } else if (verb == "traced") {
      const char* trace = std::getenv("UIKIT_TRACE");
      const std::string name = "\"name\":\"" + argument + "\"";
      for (bool seen = false; !seen && trace != nullptr; Sleep(5)) {
        std::ifstream in(trace, std::ios::binary);
        for (std::string line; !seen && std::getline(in, line);)
          seen = line.find(name) != std::string::npos &&
                 line.find("\"visible\":true") != std::string::npos;
      }
    } else if (verb == "file") {
      while (!std::filesystem::exists(argument)) Sleep(5);
    } else if (verb == "wait") {
      const int state = std::atoi(argument.c_str());
      while (timesEntered[state & 31].load() < times) Sleep(5);
    }
  }
}

void StartDriver(UpdateMainForm* form) {
  const char* script = std::getenv("UPDATER_TEST_SCRIPT");
  if (script == nullptr || script[0] == '\0') return;
  std::thread(Drive, form, std::string(script)).detach();
}

}  // namespace

int main(int argc, char** argv) {
  StandinSetCommandLine(argc, argv);
  std::string manifest = ManifestText(GetCommandLineA());
  SetStateObserver(&RecordState);
  if (std::getenv("UPDATER_TEST_FAIL_EXTRACTION") != nullptr)
    packageExtractionHook = &FailExtraction;
  EndProcess(RunUpdater(nullptr, manifest.c_str(), &StartDriver));
}
