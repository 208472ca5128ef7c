// The record's window on the headless display: creation, the states' panels and texts, hit
// testing, the region, the maximised size, the system commands, the download panel and the
// user's commands.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/updater/client_lock.h"
#include "tests/updater/temp_tree.h"
#include "updater/process_exit.h"
#include "updater/state_observer.h"
#include "updater/update_main_form.h"

namespace {

namespace fs = std::filesystem;
using updater_test::ReadFile;
using updater_test::SetEnv;
using updater_test::TempTree;
using updater_test::WriteFile;

// Tries the predicate at once and then every 5 ms, for at most 30 seconds. It pumps no messages
// while it waits, so a condition that depends on a message of this thread's window has to be
// pumped for first.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!predicate()) {
    // The clock is looked at only after the predicate has failed, so a condition that comes true
    // during the last sleep still counts.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Holds the worker at the door of one state until the test has looked at the state before:
// the worker's failed download would otherwise change the panels under the test's checks.
class StateGate {
 public:
  // Has to be called before the state in question can be entered. The gate is shut before the
  // observer is installed, so the first call of Enter already sees it shut.
  static void Close(int state) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gated_ = state;
      open_ = false;
    }
    SetStateObserver(&Enter);
  }
  // The flag stays set, so a worker that reaches the door after this call walks through instead of
  // waiting for a notification that has already been sent.
  static void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Opens first: a worker still waiting in Enter has to be let go, because taking the observer
  // away does not wake it.
  static void Remove() {
    Open();
    SetStateObserver(nullptr);
  }

 private:
  // Runs on the thread that enters the state and blocks it there; the other states pass straight
  // through. A test that itself entered the gated state while the gate is shut would wait for
  // ever, since nobody would be left to open it.
  static void Enter(UpdateMainForm& /*form*/, int state) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before sleeping and after each wake-up, so neither an early Open
    // nor a spurious wake-up can confuse the gate.
    if (state == gated_) opened_.wait(lock, [] { return open_; });
  }
  static inline std::mutex mutex_;
  static inline std::condition_variable opened_;
  // Keeps its last value after Remove; the gate lets everything pass then because open_ is true.
  static inline int gated_ = -1;
  static inline bool open_ = true;
};

// Handles what is queued now, including messages that the handlers add meanwhile, and returns as
// soon as the queue is empty. It does not wait for new ones, so tests call it after each change
// whose layout, painting or input they want to see.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The skin of the build with changes for one test, read from a plain folder.
void UseChangedSkin(const fs::path& dir, const std::string& from, const std::string& to) {
  // Call this before Open, since the window reads its skin while it is created. Only the first
  // occurrence of the searched text is replaced.
  std::string skin = ReadFile(SKIN_XML);
  const size_t at = skin.find(from);
  // A failed ASSERT leaves only this helper, not the test that called it. The test would then go
  // on with the resources that SetUp chose.
  ASSERT_NE(at, std::string::npos) << from;
  skin.replace(at, from.size(), to);
  WriteFile(dir / "skin.xml", skin);
  // These are settings of the whole process and outlive the test; SetUp puts the packed skin back
  // before the next one.
  CPaintManagerUI::SetResourcePath(dir.string().c_str());
  CPaintManagerUI::SetResourceZip("", false);
}

// Each test gets a fresh fixture: its own temporary tree, and no window until it calls Open. That
// lets a test change the skin or the display's resolution before the window is created.
class MainWindow : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, and so before any window asks for a display.
  static void SetUpTestSuite() { SetEnv("UPDATER_DISPLAY", "headless"); }

  void SetUp() override {
    CPaintManagerUI::SetInstance(nullptr);
    CDuiString resources = CPaintManagerUI::GetInstancePath();
    // The path is built from the instance path and not left relative, because the temporary tree
    // has already changed the current directory.
    resources += "resources\\dxres";
    CPaintManagerUI::SetResourcePath(resources);
    CPaintManagerUI::SetResourceZip("res_update.zip", false);
  }

  // Creates, shows and lays out the window. After the closing Pump the controls have their
  // positions, which CentreOf and the pixel checks rely on. The ASSERTs in here end only Open, so
  // a caller continues even if one fails.
  void Open() {
    form = new UpdateMainForm();
    form->Create(nullptr, "QrvUpdater", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                 WS_EX_STATICEDGE | WS_EX_APPWINDOW, 0, 0, 550, 300, nullptr);
    hwnd = *form;
    ASSERT_NE(hwnd, nullptr);
    // One control stands for the whole skin: if the layout could not be loaded, none would be
    // found and every later check would fail with a less helpful message.
    ASSERT_NE(form->closebtn, nullptr) << "the skin was not found";
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    Pump();
  }

  // The order matters: let the worker go, wait for it, destroy the window, empty the queue, reset
  // the display. It also runs when an ASSERT has ended the test early, so it takes nothing for
  // granted about how far the test got.
  void TearDown() override {
    // A test that failed early may have left the worker held at the gate. Without this the waits
    // below would run out after 30 seconds.
    StateGate::Remove();
    // A worker that is still running uses the record.
    if (form != nullptr) {
      EXPECT_TRUE(Eventually([&] {
        const int s = form->state;
        return s != Downloading;
      }));
      // Destroying the window while the worker runs ends the process (the worker still uses
      // the record), so it must have finished first.
      EXPECT_TRUE(Eventually([] { return !WorkerRunning(); }));
    }
    // Some tests have already destroyed the window, so the handle alone is not enough and IsWindow
    // is asked as well.
    if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);  // frees the record
    MSG msg;
    // Throws away what is left without dispatching it. A leftover quit message would otherwise end
    // the message loop of the next test at once.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Tests change the screen and the resolution for the whole process, and one that fails halfway
    // does not reach its own reset.
    StandinSetHeadlessScreen(1920, 1080, nullptr);
    StandinSetHeadlessDpi(96);
  }

  // The worker has shown the failure panel of a failed download, its last action.
  bool WorkerEnded() {
    // Asks for the panel as well as the number, because the state alone does not say that the
    // panels have been switched yet.
    const bool ended = Eventually(
        [&] { return form->state == DownloadFailed && form->component_failed->IsVisible(); });
    // It returns right after that call and leaves the record.
    return ended && Eventually([] { return !WorkerRunning(); });
  }

  // The message carries screen coordinates packed into two 16-bit halves, so the client point is
  // converted first. Tests can then state their points relative to the window wherever it stands.
  LRESULT HitTest(int clientX, int clientY) {
    POINT pt{clientX, clientY};
    ClientToScreen(hwnd, &pt);
    return SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  }

  // The result is in client coordinates, as the control's position is; callers that inject input
  // convert it to the screen themselves.
  POINT CentreOf(CControlUI* control) {
    const RECT rc = control->GetPos();
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  }

  // Goes the whole way of a real click, through the display's input, the message queue and the
  // kit's own hit testing. The closing Pump has handled it all by the time this returns. Send in
  // the Commands fixture skips that way.
  void Click(CControlUI* control) {
    POINT pt = CentreOf(control);
    ClientToScreen(hwnd, &pt);
    StandinInjectMouse(StandinMouseAction::kMove, pt.x, pt.y);
    StandinInjectMouse(StandinMouseAction::kLeftDown, pt.x, pt.y);
    StandinInjectMouse(StandinMouseAction::kLeftUp, pt.x, pt.y);
    Pump();
  }

  // The order is relied on elsewhere: the list of names in the creation test runs parallel to it,
  // and StepStatesSetTheirTextOnly picks out install_desc by its index. Add new controls at the
  // end, or adjust both.
  std::vector<CControlUI*> Controls() const {
    return {form->component_init,    form->component_download,
            form->component_install, form->component_failed,
            form->closebtn,          form->minbtn,
            form->update1,           form->update2,
            form->no_update,         form->updateLabel,
            form->updateVersion,     form->updateLog,
            form->download_percent,  form->download_speed,
            form->download_info,     form->download_progress,
            form->install_desc,      form->download_installer1,
            form->intall_error};
  }

  // Visibility and text of every control the record holds.
  std::vector<std::string> Look() const {
    // Each entry is a sign and the text, so a visible label reading "abc" becomes "+abc" and a
    // hidden one "-abc". Two looks can be compared as a whole, and a failure prints the entries
    // that differ. Position, colour and enabled state are not part of it.
    std::vector<std::string> look;
    for (CControlUI* c : Controls()) {
      look.push_back(std::string(c->IsVisible() ? "+" : "-") + c->GetText().GetData());
    }
    return look;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so its folders outlast the
  // window and the worker.
  TempTree tree;
  // Not owned here: the window's final message frees the record. It must be set to null once the
  // window is gone, or TearDown would read freed memory.
  UpdateMainForm* form = nullptr;
  HWND hwnd = nullptr;
};

TEST_F(MainWindow, CreationFindsEveryControlAndDropsTheCaption) {
  Open();
  char className[64] = {};
  GetClassNameA(hwnd, className, sizeof className);
  EXPECT_STREQ(className, "UpdateMainForm");
  char text[64] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  EXPECT_STREQ(text, "QrvUpdater");
  // Double clicks are the only class style asked for.
  EXPECT_EQ(form->GetClassStyle(), static_cast<UINT>(CS_DBLCLKS));

  const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  // Open passes WS_OVERLAPPEDWINDOW, which contains the caption bits, so the window itself must
  // have removed them. WS_CAPTION is two bits, and comparing with zero checks that both are gone.
  EXPECT_EQ(style & WS_CAPTION, 0u);
  // Open did not pass the clipping styles; they have to be added during creation.
  EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
            static_cast<DWORD>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  // The rest of WS_OVERLAPPEDWINDOW has to survive the removal of the caption, since sizing and
  // the system commands depend on it.
  EXPECT_EQ(style & (WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            static_cast<DWORD>(WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

  // The names as the skin spells them, in the order of Controls(). They need not match the
  // members: no_update is found as "no-update".
  const char* ids[] = {"component_init",    "component_download",
                       "component_install", "component_failed",
                       "closebtn",          "minbtn",
                       "update1",           "update2",
                       "no-update",         "updateLabel",
                       "updateVersion",     "updateLog",
                       "download_percent",  "download_speed",
                       "download_info",     "download_progress",
                       "install_desc",      "download_installer1",
                       "intall_error"};
  const std::vector<CControlUI*> controls = Controls();
  for (size_t i = 0; i < controls.size(); ++i) {
    // An ASSERT and not an EXPECT, because the next line uses the pointer.
    ASSERT_NE(controls[i], nullptr) << ids[i];
    EXPECT_EQ(controls[i]->GetName(), ids[i]);
  }
  EXPECT_STREQ(form->download_progress->GetClass(), "Progress");
}

TEST_F(MainWindow, ReadyOffersTheUpdateWhenItIsNotRequired) {
  Open();
  // The record's fields are filled before the state is set, since entering Ready is what turns
  // them into texts and chooses the buttons.
  form->needUpdate = false;
  form->clientVersion = "3.1.0";
  form->newVersion = "3.2.0";
  form->updateLogText = "1. 修复了直播卡顿";
  form->SetState(Ready);
  EXPECT_EQ(form->state, Ready);
  EXPECT_TRUE(form->component_init->IsVisible());
  EXPECT_FALSE(form->component_download->IsVisible());
  EXPECT_FALSE(form->component_install->IsVisible());
  EXPECT_FALSE(form->component_failed->IsVisible());
  EXPECT_TRUE(form->update1->IsVisible());
  EXPECT_TRUE(form->no_update->IsVisible());
  EXPECT_FALSE(form->update2->IsVisible());
  EXPECT_EQ(form->updateLabel->GetText(), "已检测到最新版本 v3.2.0");
  EXPECT_EQ(form->updateVersion->GetText(), "版本更新 3.1.0 > 3.2.0");
  EXPECT_EQ(form->updateLog->GetText(), "1. 修复了直播卡顿");
}

TEST_F(MainWindow, ReadyOffersOnlyUpdate2WhenTheUpdateIsRequired) {
  Open();
  // The only difference from the optional case that matters here: one required-update button takes
  // the place of the pair, and the label asks instead of offering.
  form->needUpdate = true;
  form->clientVersion = "3.1.0";
  form->newVersion = "3.2.0";
  form->SetState(Ready);
  EXPECT_FALSE(form->update1->IsVisible());
  EXPECT_FALSE(form->no_update->IsVisible());
  EXPECT_TRUE(form->update2->IsVisible());
  EXPECT_EQ(form->updateLabel->GetText(), "请升级至最新版本!");
  EXPECT_EQ(form->updateVersion->GetText(), "版本更新 3.1.0 > 3.2.0");
}

TEST_F(MainWindow, ReadyCutsLongTextsAt127Bytes) {
  Open();
  // In UTF-8 the label's fixed part takes 26 bytes, 8 characters of 3 bytes plus a blank and the
  // "v", so 101 of the 200 "n" fit into 127. The version line has 13 bytes of heading, 100 "c" and
  // 3 for " > ", which leaves 11 "n". Both cuts fall among one-byte characters.
  form->clientVersion = std::string(100, 'c');
  form->newVersion = std::string(200, 'n');
  form->SetState(Ready);
  const std::string label = form->updateLabel->GetText().GetData();
  const std::string version = form->updateVersion->GetText().GetData();
  EXPECT_EQ(label.size(), 127u);
  // Compares the first 127 bytes of the uncut text with the label, so the cut may drop the end but
  // not alter what comes before it.
  EXPECT_EQ(("已检测到最新版本 v" + form->newVersion).compare(0, 127, label), 0);
  EXPECT_EQ(version.size(), 127u);
  EXPECT_EQ(("版本更新 " + form->clientVersion + " > " + form->newVersion).compare(0, 127, version),
            0);
}

TEST_F(MainWindow, PanelsOfTheStates) {
  struct Case {
    int state;
    bool init, download, install, failed;
  } cases[] = {
      {Installing, false, false, true, false},
      {DownloadFailed, false, false, false, true},
      {Failed, false, false, false, true},
  };
  Open();
  // Read before any state is entered, while the control still holds the text from the layout.
  const std::string layoutError = form->intall_error->GetText().GetData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Each case starts from Ready, where the first panel is showing, so a state that forgot to
    // hide it would be caught. Going straight from case to case could hide that.
    form->SetState(Ready);
    form->SetState(c.state);
    EXPECT_EQ(form->state, c.state);
    EXPECT_EQ(form->component_init->IsVisible(), c.init);
    EXPECT_EQ(form->component_download->IsVisible(), c.download);
    EXPECT_EQ(form->component_install->IsVisible(), c.install);
    EXPECT_EQ(form->component_failed->IsVisible(), c.failed);
  }
  // The loop ended in Failed, which hides the update buttons. Going through Ready offers update1
  // again, so the check below shows that DownloadFailed leaves it alone.
  form->SetState(Ready);
  form->SetState(DownloadFailed);
  // No text or button changes: the layout's message and the offered buttons stay.
  EXPECT_EQ(form->intall_error->GetText(), layoutError.c_str());
  EXPECT_TRUE(form->update1->IsVisible());
  form->SetState(Failed);
  EXPECT_EQ(form->intall_error->GetText(), "Vellumcast升级失败!");
  EXPECT_FALSE(form->update1->IsVisible());
  EXPECT_FALSE(form->update2->IsVisible());
}

// The installation steps' states set their text and leave panels and buttons alone. With an
// empty file list they touch only their own temporary files (the backup directory beside the
// program, which clean-up removes again).
TEST_F(MainWindow, StepStatesSetTheirTextOnly) {
  struct Case {
    int state;
    const char* text;
  } cases[] = {{BackingUp, "正在安装中..."},
               {Verifying, "文件校应中..."},
               {RollingBack, "正在执行回滚操作..."},
               {CleaningUp, "正在删除临时文件..."}};
  Open();
  // CleaningUp deletes temporary files, so the download folder and file name point into the test's
  // own tree.
  form->downloadDir = (tree.documents / "tbn").string();
  form->zipFileName = "u.zip";
  form->SetState(Ready);
  form->SetState(Installing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Taken anew in each round, so that the comparison shows what this one state changed and not
    // what earlier ones did.
    std::vector<std::string> before = Look();
    form->SetState(c.state);
    EXPECT_EQ(form->state, c.state);
    EXPECT_EQ(form->install_desc->GetText(), c.text);
    std::vector<std::string> after = Look();
    const size_t desc = 16;  // install_desc in Controls()
    // Copies the one entry that is allowed to differ. The entry holds the sign as well as the
    // text, so the visibility of install_desc itself is not compared here.
    before[desc] = after[desc];
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(form->verifyOk);  // nothing to compare
  EXPECT_TRUE(form->component_install->IsVisible());
}

// Where the close button is refused it looks disabled: a faded cross, no hover colour and no
// click; the states after it give it back.
TEST_F(MainWindow, CloseButtonLooksDisabledWhereItIsRefused) {
  Open();
  form->downloadDir = (tree.documents / "tbn").string();
  form->zipFileName = "u.zip";
  form->SetState(Ready);
  form->SetState(Installing);
  const RECT rc = form->closebtn->GetPos();
  const POINT centre = CentreOf(form->closebtn);
  POINT screen = centre;
  ClientToScreen(hwnd, &screen);
  // Captures the window afresh on each call, so it shows the state at that moment. It uses EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  auto pixel = [&](int x, int y) {
    StandinImage image;
    EXPECT_TRUE(StandinCaptureWindow(hwnd, &image));
    return image.At(x, y);
  };
  // The cross's centre, and the background beside it.
  const int bx = rc.left + 4, by = rc.top + 6;
  // The reference colours are taken in Installing, with the button enabled and before the mouse
  // has been moved onto it.
  const uint32_t cross = pixel(centre.x, centre.y), ground = pixel(bx, by);
  struct Case {
    int state;
    bool refused;
  } cases[] = {{Verifying, true}, {RollingBack, true}, {CleaningUp, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    form->SetState(c.state);
    // The mouse is put on the button after the state is entered, so that an enabled button would
    // show its hover colour. CleaningUp comes last and proves that the button recovers from having
    // been disabled.
    StandinInjectMouse(StandinMouseAction::kMove, screen.x, screen.y);
    Pump();
    EXPECT_EQ(form->closebtn->IsEnabled(), !c.refused);
    if (c.refused) {
      // The two pixels tell the cases apart: when refused, the cross changes and the ground does
      // not; when allowed, the ground changes with the hover and the cross does not.
      EXPECT_NE(pixel(centre.x, centre.y), cross) << "the cross is faded";
      EXPECT_EQ(pixel(bx, by), ground) << "no hover colour";
      EXPECT_FALSE(form->closebtn->GetState() & UISTATE_HOT);
    } else {
      EXPECT_EQ(pixel(centre.x, centre.y), cross);
      EXPECT_NE(pixel(bx, by), ground) << "the hover colour is back";
    }
    // Moves off the button again, so the next case begins without a hover left over from this one.
    StandinInjectMouse(StandinMouseAction::kMove, screen.x - 200, screen.y + 100);
    Pump();
  }
}

TEST_F(MainWindow, SucceededAndUnknownStatesChangeNothingButTheNumber) {
  Open();
  form->newVersion = "2.0";
  form->SetState(Ready);
  const std::vector<std::string> before = Look();
  // Succeeded is a real state that touches no control; the other numbers name no state. The number
  // is stored in each case, the negative one included.
  for (int s : {static_cast<int>(Succeeded), 11, 12, 1000, -5}) {
    form->SetState(s);
    EXPECT_EQ(form->state, s);
    EXPECT_EQ(Look(), before) << s;
  }
}

TEST_F(MainWindow, DownloadingSwitchesPanelsAndStartsTheWorker) {
  Open();
  form->SetState(Ready);
  form->downloadDir = (tree.documents / "tbn").string();
  form->zipFileName = "u.zip";
  form->packageUrl = "http://127.0.0.1:1/u.zip";  // nothing listens there
  // Nothing answers on that port, so the download fails almost at once. Shutting the gate before
  // the start keeps the failure panel from appearing while the download panel is still being
  // checked.
  StateGate::Close(DownloadFailed);
  // Returns while the worker is still running, which is why the panels can be checked straight
  // away.
  form->SetState(Downloading);
  EXPECT_FALSE(form->component_init->IsVisible());
  EXPECT_TRUE(form->component_download->IsVisible());
  EXPECT_FALSE(form->component_install->IsVisible());
  EXPECT_FALSE(form->component_failed->IsVisible());
  EXPECT_FALSE(form->update1->IsVisible());
  EXPECT_FALSE(form->update2->IsVisible());
  EXPECT_FALSE(form->no_update->IsVisible());
  // The worker's failed download ends in state 3.
  StateGate::Open();
  ASSERT_TRUE(WorkerEnded());
  EXPECT_TRUE(form->component_failed->IsVisible());
}

TEST_F(MainWindow, ParseManifestFailureShowsTheFailurePanel) {
  Open();
  // The text breaks off after the colon, so it is not valid JSON. The call runs on the test's own
  // thread, and the failure panel is up when it returns.
  form->ParseManifest("{\"update_cfg\":");
  EXPECT_EQ(form->state, Failed);
  EXPECT_FALSE(form->component_init->IsVisible());
  EXPECT_TRUE(form->component_failed->IsVisible());
  EXPECT_EQ(form->intall_error->GetText(), "Vellumcast升级失败!");
}

TEST_F(MainWindow, DownloadProgressFillsThePanel) {
  Open();
  form->packageSize = 150000000.0f;
  // 1025 bytes are 1025 / 1024 = 1.001, shown as 1.00kB. 150000000 bytes are 143.05M, and 50.9
  // percent of that is 72.81M. The bar and the percentage drop the fraction and show 50, while the
  // size is worked out from the full 50.9.
  EXPECT_EQ(UpdateMainForm::OnDownloadProgress(form, 1025.0, 12.0, 50.9), 0);
  EXPECT_EQ(form->download_progress->GetValue(), 50);
  EXPECT_EQ(form->download_percent->GetText(), "50 %");
  EXPECT_EQ(form->download_speed->GetText(), "下载速度 1.00kB");
  EXPECT_EQ(form->download_info->GetText(), "升级包大小72.81M/143.05M");
  // Without a record the callback answers 1 and touches nothing, so the panel still shows the
  // earlier value.
  EXPECT_EQ(UpdateMainForm::OnDownloadProgress(nullptr, 1.0, 1.0, 1.0), 1);
  EXPECT_EQ(form->download_percent->GetText(), "50 %");
}

// Client coordinates with the skin's size box (4 on each side) and caption (40 high).
TEST_F(MainWindow, HitTestTable) {
  Open();
  // Away from the screen's origin, client and screen coordinates differ, so a handler that mixed
  // them up would fail the table.
  MoveWindow(hwnd, 100, 100, 550, 300, TRUE);
  Pump();
  const POINT close = CentreOf(form->closebtn);
  const POINT minimise = CentreOf(form->minbtn);
  // The cases sit on both sides of each border. On the left the sizing zone is x 0 to 3; on the
  // right 550 - 4 = 546 still belongs to the inside, so the zone is 547 to 549. At the bottom 296
  // is inside and 297 is not. The caption covers y up to 39. The two buttons lie within it but
  // answer HTCLIENT, or their clicks would drag the window.
  struct Case {
    int x, y;
    LRESULT hit;
  } cases[] = {
      {0, 0, HTTOPLEFT},
      {3, 3, HTTOPLEFT},
      {4, 3, HTTOP},
      {546, 3, HTTOP},
      {547, 3, HTTOPRIGHT},
      {549, 0, HTTOPRIGHT},
      {0, 150, HTLEFT},
      {3, 150, HTLEFT},
      {547, 150, HTRIGHT},
      {549, 150, HTRIGHT},
      {0, 299, HTBOTTOMLEFT},
      {275, 297, HTBOTTOM},
      {549, 299, HTBOTTOMRIGHT},
      {275, 296, HTCLIENT},
      {4, 150, HTCLIENT},
      {546, 150, HTCLIENT},
      {100, 20, HTCAPTION},
      {275, 39, HTCAPTION},
      {275, 40, HTCLIENT},
      {close.x, close.y, HTCLIENT},
      {minimise.x, minimise.y, HTCLIENT},
  };
  for (const Case& c : cases) EXPECT_EQ(HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;

  // Screen points left of and above the origin unpack as negative numbers.
  MoveWindow(hwnd, -200, -100, 550, 300, TRUE);
  Pump();
  // The window's corner is at (-200, -100), so this point is (-100, -80) on the screen. Each half
  // of the parameter has 16 bits: read without its sign, -100 would become 65436 and miss the
  // window.
  EXPECT_EQ(HitTest(100, 20), HTCAPTION);
  EXPECT_EQ(HitTest(2, 150), HTLEFT);

  // Maximised, the edges are no sizing zones.
  ShowWindow(hwnd, SW_MAXIMIZE);
  Pump();
  ASSERT_TRUE(IsZoomed(hwnd));
  // The same points gave HTLEFT and HTTOPLEFT in the table above. Now the left edge is plain
  // client area and the corner belongs to the caption.
  EXPECT_EQ(HitTest(0, 150), HTCLIENT);
  EXPECT_EQ(HitTest(0, 0), HTCAPTION);
  EXPECT_EQ(HitTest(100, 20), HTCAPTION);
}

// The frame's messages: the whole window is client area, nothing is drawn outside it, and
// activation changes draw no frame (unless the window is minimised).
TEST_F(MainWindow, FrameMessages) {
  Open();
  // The first rectangle is the proposed window and comes back as the client area. Leaving it
  // unchanged is what makes the two the same size.
  RECT rects[3] = {{10, 10, 560, 310}, {}, {}};
  EXPECT_EQ(SendMessageA(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(rects)), 0);
  EXPECT_EQ(rects[0].left, 10);
  EXPECT_EQ(rects[0].bottom, 310);
  EXPECT_EQ(SendMessageA(hwnd, WM_NCPAINT, 1, 0), 0);
  // When a window is being deactivated, an answer of zero would refuse the change, so it has to be
  // nonzero here.
  EXPECT_EQ(SendMessageA(hwnd, WM_NCACTIVATE, FALSE, 0), 1);
  EXPECT_EQ(SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0), 0);
}

TEST_F(MainWindow, TextsAndOptionsInTheCaptionStayClickable) {
  UseChangedSkin(tree.root / "skin", "<Button name=\"minbtn\"",
                 "<Text name=\"caption_text\" width=\"40\" text=\"t\"/><Option "
                 "name=\"caption_option\" width=\"40\"/><Button name=\"minbtn\"");
  Open();
  // The skin change put both controls just before the minimise button, so they lie in the
  // caption's strip, where a bare point answers HTCAPTION.
  const POINT text = CentreOf(form->paintManager.FindControl("caption_text"));
  const POINT option = CentreOf(form->paintManager.FindControl("caption_option"));
  EXPECT_EQ(HitTest(text.x, text.y), HTCLIENT);
  EXPECT_EQ(HitTest(option.x, option.y), HTCLIENT);
}

TEST_F(MainWindow, RoundedTopCornersAndSquareBottom) {
  Open();
  // GetWindowRgn copies into a region that must already exist, hence the empty one made first.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(hwnd, region), ERROR);
  // The skin's round corners are 12 by 12.
  HRGN expected = CreateRectRgn(0, 12, 551, 301);
  // The right and bottom edges of a region are exclusive, so 550 by 300 gives 551 and 301. The
  // rounded part ends at 301 - 12 = 289, and the plain rectangle from y 12 downwards covers its
  // lower corners. What remains is round at the top and square at the bottom.
  HRGN rounded = CreateRoundRectRgn(0, 0, 551, 289, 12, 12);
  CombineRgn(expected, expected, rounded, RGN_OR);
  EXPECT_TRUE(EqualRgn(region, expected));
  EXPECT_FALSE(PtInRegion(region, 0, 0));
  EXPECT_TRUE(PtInRegion(region, 275, 0));
  EXPECT_TRUE(PtInRegion(region, 0, 299));
  EXPECT_TRUE(PtInRegion(region, 549, 299));

  // Minimising leaves the region alone; a new size gets a new one.
  ShowWindow(hwnd, SW_MINIMIZE);
  Pump();
  HRGN minimised = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(hwnd, minimised), ERROR);
  EXPECT_TRUE(EqualRgn(minimised, expected));
  ShowWindow(hwnd, SW_RESTORE);
  MoveWindow(hwnd, 0, 0, 600, 400, TRUE);
  Pump();
  HRGN resized = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(hwnd, resized), ERROR);
  // This point lies outside the old region of 551 by 301, so it is found only if the region was
  // rebuilt for the new size.
  EXPECT_TRUE(PtInRegion(resized, 599, 399));
  // All five are the test's own, copies from GetWindowRgn included; the window keeps its region.
  for (HRGN r : {region, expected, rounded, minimised, resized}) DeleteObject(r);
}

TEST_F(MainWindow, NoRoundCornerNoRegion) {
  UseChangedSkin(tree.root / "skin", "roundcorner=\"12,12\"", "roundcorner=\"0,0\"");
  Open();
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn answers ERROR for a window that has no region set, which is what zero corners
  // must lead to.
  EXPECT_EQ(GetWindowRgn(hwnd, region), ERROR);
  DeleteObject(region);
}

// Smaller than the skin's least size the panels would be cut; maximised, the notes take the free
// room and the buttons keep their margins to the frame.
TEST_F(MainWindow, LeastSizeHoldsAndMaximisedPanelsKeepTheirMargins) {
  Open();
  // Asks for less than the least size; the window must come out at 550 by 300 all the same.
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 180, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  RECT rc;
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 550);
  EXPECT_EQ(rc.bottom - rc.top, 300);
  const RECT button = form->update1->GetPos();
  const RECT notes = form->updateLog->GetPos();
  // Distances to the window's right and bottom edges at the least size, to be found again when the
  // window is maximised.
  const int rightMargin = 550 - button.right, bottomMargin = 300 - button.bottom;

  // A screen 800 high with its lowest 40 rows kept free, as a taskbar would. The maximised window
  // should therefore be 760 high, and the margins are measured from there.
  const RECT work{0, 0, 1280, 760};
  StandinSetHeadlessScreen(1280, 800, &work);
  ShowWindow(hwnd, SW_MAXIMIZE);
  Pump();
  const RECT wide = form->update1->GetPos();
  const RECT tall = form->updateLog->GetPos();
  EXPECT_EQ(1280 - wide.right, rightMargin);
  EXPECT_EQ(760 - wide.bottom, bottomMargin);
  EXPECT_EQ(wide.right - wide.left, button.right - button.left) << "buttons keep their size";
  EXPECT_EQ(tall.left, notes.left);
  EXPECT_EQ(tall.top, notes.top);
  EXPECT_EQ(1280 - tall.right, 550 - notes.right);
  EXPECT_GT(tall.bottom - tall.top, 2 * (notes.bottom - notes.top)) << "the notes take the room";
  StandinSetHeadlessScreen(1920, 1080, nullptr);
}

// At 150 % the window opens at 825 by 450, keeps that as its least size, rounds its corners at
// the scaled radius, and every control lies whole inside its container and the window.
TEST_F(MainWindow, At150PercentEverythingIsScaledAndNothingIsCut) {
  // Set before Open, because the window is scaled as it is created. 144 / 96 = 1.5, so 550 by 300
  // becomes 825 by 450 and the corner of 12 becomes 18.
  ASSERT_TRUE(StandinSetHeadlessDpi(144));
  Open();
  RECT rc;
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 825);
  EXPECT_EQ(rc.bottom - rc.top, 450);
  EXPECT_EQ(form->paintManager.GetRoundCorner().cx, 18);
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 180, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 825) << "the least size is scaled too";
  EXPECT_EQ(rc.bottom - rc.top, 450);
  RECT client;
  GetClientRect(hwnd, &client);
  // Touching edges count as inside.
  auto inside = [](const RECT& in, const RECT& out) {
    return in.left >= out.left && in.top >= out.top && in.right <= out.right &&
           in.bottom <= out.bottom;
  };
  for (CControlUI* panel : {form->component_init, form->component_download, form->component_install,
                            form->component_failed}) {
    // The panels are switched by hand and not through SetState, because entering a state also
    // starts its work: Downloading, for one, would launch the worker.
    form->component_init->SetVisible(panel == form->component_init);
    form->component_download->SetVisible(panel == form->component_download);
    form->component_install->SetVisible(panel == form->component_install);
    form->component_failed->SetVisible(panel == form->component_failed);
    Pump();
    for (CControlUI* c : Controls()) {
      // Controls in the three hidden panels are left out; each is measured in the round that shows
      // its panel.
      if (!c->IsShown()) continue;
      const RECT pos = c->GetPos();
      SCOPED_TRACE(c->GetName().Str());
      EXPECT_GT(pos.right - pos.left, 0);
      EXPECT_GT(pos.bottom - pos.top, 0);
      EXPECT_TRUE(inside(pos, client));
      if (c->GetParent()) {
        EXPECT_TRUE(inside(pos, c->GetParent()->GetPos()));
      }
    }
  }
  // The buttons and the title bar at 150 % of the skin's sizes.
  form->component_init->SetVisible(true);
  form->component_failed->SetVisible(false);
  Pump();
  const RECT button = form->update1->GetPos(), close = form->closebtn->GetPos();
  // At 100 percent the button is 112 by 34, so 168 by 51 here.
  EXPECT_EQ(button.right - button.left, 168);
  EXPECT_EQ(button.bottom - button.top, 51);
  EXPECT_EQ(close.bottom - close.top, 59);
  EXPECT_EQ(HitTest(200, 30), HTCAPTION) << "the caption is scaled";
  StandinSetHeadlessDpi(96);
}

// The download, install and failure panels keep their column: maximised, it sits in the middle
// of the window's body as it does at the least size, not at the top of the screen.
TEST_F(MainWindow, MaximisedStepPanelsStayCentred) {
  Open();
  // Each panel's first row, from the middle of the body (below the title bar).
  auto offsets = [&](CControlUI* panel, CControlUI* row) {
    // Shows one panel by hand, lets it be laid out, and returns how far the row's centre lies from
    // the centre of the body. The lower edge of the minimise button stands for the end of the
    // title bar.
    form->component_init->SetVisible(false);
    for (CControlUI* p :
         {form->component_download, form->component_install, form->component_failed})
      p->SetVisible(p == panel);
    Pump();
    RECT client, title = form->minbtn->GetPos(), rc = row->GetPos();
    GetClientRect(hwnd, &client);
    return std::pair<int, int>{(rc.left + rc.right) / 2 - client.right / 2,
                               (rc.top + rc.bottom) / 2 - (title.bottom + client.bottom) / 2};
  };
  const std::pair<CControlUI*, CControlUI*> rows[] = {
      {form->component_download, form->download_progress},
      {form->component_install, form->install_desc},
      {form->component_failed, form->download_installer1}};
  std::vector<std::pair<int, int>> least, maximised;
  // All three panels are measured at the opening size before the window is maximised, so both
  // lists hold the same rows in the same order.
  for (auto [panel, row] : rows) least.push_back(offsets(panel, row));
  const RECT work{0, 0, 1280, 760};
  StandinSetHeadlessScreen(1280, 800, &work);
  ShowWindow(hwnd, SW_MAXIMIZE);
  Pump();
  for (auto [panel, row] : rows) maximised.push_back(offsets(panel, row));
  for (size_t i = 0; i < least.size(); ++i) {
    // One pixel of tolerance, because centres are halved as whole numbers and may round
    // differently at the two sizes.
    EXPECT_NEAR(maximised[i].first, least[i].first, 1) << i;
    EXPECT_NEAR(maximised[i].second, least[i].second, 1) << i;
  }
  StandinSetHeadlessScreen(1920, 1080, nullptr);
}

TEST_F(MainWindow, MaximisedSizeComesFromTheWorkArea) {
  struct Case {
    RECT work;
    POINT position, size;
  } cases[] = {
      {{0, 0, 1280, 760}, {0, 0}, {1280, 760}},
      // Right and bottom edges, not width and height, as the maximised size.
      {{0, 40, 1280, 800}, {0, 40}, {1280, 800}},
  };
  Open();
  for (const Case& c : cases) {
    StandinSetHeadlessScreen(1280, 800, &c.work);
    // Starts zeroed and is sent straight to the window, so the values found afterwards are the
    // handler's own.
    MINMAXINFO info = {};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxPosition.x, c.position.x);
    EXPECT_EQ(info.ptMaxPosition.y, c.position.y);
    EXPECT_EQ(info.ptMaxSize.x, c.size.x);
    EXPECT_EQ(info.ptMaxSize.y, c.size.y);
  }
  // A work area at the monitor's origin is filled exactly.
  const RECT work{0, 0, 1280, 760};
  StandinSetHeadlessScreen(1280, 800, &work);
  ShowWindow(hwnd, SW_MAXIMIZE);
  Pump();
  RECT rc;
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 1280);
  EXPECT_EQ(rc.bottom, 760);
}

TEST_F(MainWindow, SystemCloseEndsTheLoopInEveryState) {
  Open();
  // Relies on the states being numbered without gaps from Ready to CleaningUp. The number is
  // written directly, so none of the work of entering a state is started.
  for (int s = Ready; s <= CleaningUp; ++s) {
    SCOPED_TRACE(s);
    form->state = s;
    // Posted, so that the loop below is what picks it up. Unlike the close button, this way is
    // open in every state, even while the package is applied. If it were refused, MessageLoop
    // would not return and the test would hang.
    PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    CPaintManagerUI::MessageLoop();
    // The loop has ended without the window being destroyed.
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(form->state, s);
  }
  // Alt+F4 takes the same way, also while the package is applied.
  form->state = Applying;
  StandinInjectKey(VK_MENU, TRUE);
  StandinInjectKey(VK_F4, TRUE);
  StandinInjectKey(VK_F4, FALSE);
  StandinInjectKey(VK_MENU, FALSE);
  CPaintManagerUI::MessageLoop();
  EXPECT_TRUE(IsWindow(hwnd));
  form->state = Ready;
}

TEST_F(MainWindow, CloseMessageDestroysTheWindowAndFreesTheRecord) {
  Open();
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  CPaintManagerUI::MessageLoop();
  EXPECT_FALSE(IsWindow(hwnd));
  // Set to null so that TearDown skips its waits, which read the record. The window handle may
  // stay, as IsWindow guards it there.
  form = nullptr;  // freed by its final message; the sanitizers would see a leak or a reuse
}

TEST_F(MainWindow, MaximiseAndRestoreToggleTheirButtons) {
  // Adds the two buttons that the build's skin lacks, with the restore button hidden as it should
  // be in a window of normal size.
  UseChangedSkin(tree.root / "skin", "<Button name=\"closebtn\"",
                 "<Button name=\"maxbtn\" width=\"44\"/><Button name=\"restorebtn\" width=\"44\" "
                 "visible=\"false\"/><Button name=\"closebtn\"");
  Open();
  CControlUI* maxButton = form->paintManager.FindControl("maxbtn");
  CControlUI* restoreButton = form->paintManager.FindControl("restorebtn");
  ASSERT_NE(maxButton, nullptr);
  ASSERT_NE(restoreButton, nullptr);
  // Sent and not posted, so the window and both buttons have already changed when the next line
  // looks.
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(hwnd));
  EXPECT_FALSE(maxButton->IsVisible());
  EXPECT_TRUE(restoreButton->IsVisible());
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(hwnd));
  EXPECT_TRUE(maxButton->IsVisible());
  EXPECT_FALSE(restoreButton->IsVisible());
}

TEST_F(MainWindow, MaximiseWithoutTheButtonsInTheLayout) {
  Open();
  // Makes sure the test has the layout it is about: with neither button found, maximising must
  // still work.
  ASSERT_EQ(form->paintManager.FindControl("maxbtn"), nullptr);
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(hwnd));
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(hwnd));
}

// ---- The user's commands ----

class Commands : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    // In this style the child process runs the test program anew up to the death statement, and
    // does not go on from a copy of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  // Hands the notification straight to the window's handler, without mouse or layout. Tests can
  // thus name senders and types that a person could not produce, such as no sender at all.
  void Send(const char* type, CControlUI* sender) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    form->Notify(msg);
  }
};

TEST_F(Commands, CloseIsRefusedWhileInstalling) {
  Open();
  // A close that was not refused would end the test program itself, so merely reaching the next
  // line is part of the check.
  for (int s : std::vector<int>{Applying, Verifying, RollingBack}) {
    form->state = s;
    Send("click", form->closebtn);
    EXPECT_EQ(form->state, s);
  }
  form->state = Ready;
}

TEST_F(Commands, CloseEndsTheProcessInTheOtherStates) {
  for (int s : std::vector<int>{Ready, Downloading, Installing, DownloadFailed, BackingUp, Failed,
                                Succeeded, CleaningUp}) {
    SCOPED_TRACE(s);
    // The window is opened inside the statement, so it exists only in the child. Should the click
    // return, the child ends with 3 and the expected 0 is missed. In the parent the record stays
    // null and TearDown has nothing to wait for.
    EXPECT_EXIT(
        {
          Open();
          form->state = s;
          Send("click", form->closebtn);
          std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(Commands, ClickOnTheRealCloseButtonEndsTheProcess) {
  // The same result as above, but through real mouse input, which also proves that the button can
  // be reached where it is drawn.
  EXPECT_EXIT(
      {
        Open();
        form->SetState(Ready);
        Click(form->closebtn);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Commands, MinimiseButtonMinimisesOnly) {
  Open();
  form->SetState(Ready);
  const std::vector<std::string> before = Look();
  Click(form->minbtn);
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(form->state, Ready);
  EXPECT_EQ(Look(), before);
}

// Exit code 0 is expected although there is no client to start here, so a failed start must not
// keep the updater from ending.
TEST_F(Commands, NoUpdateStartsTheClientAndEnds) {
  // The client lies beside the program; the test binary has none beside it.
  EXPECT_EXIT(
      {
        Open();
        form->SetState(Ready);
        Send("click", form->no_update);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Commands, UpdateButtonsStopTheClientThenDownload) {
  // Each round has its own window, and the end of the loop body clears up for the next one.
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "update2" : "update1");
    Open();
    // The buttons stop the client of the updater's own installation, the directory of the
    // running program: here the test program's. It is placed there for this test alone (the
    // client lock keeps every other client test away meanwhile) and removed afterwards.
    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
#ifdef _WIN32
    const fs::path installation = fs::path(self).parent_path();
#else
    const fs::path installation = fs::read_symlink("/proc/self/exe").parent_path();
#endif
    const fs::path client = installation / "QRVMgr.exe";
    const fs::path started = installation / "client_started.txt";
    // Its destructor runs also when an ASSERT leaves the test early, so no client stays behind
    // beside the test program. Errors are ignored, as one of the files may not be there.
    struct Remove {
      fs::path client, started;
      ~Remove() {
        std::error_code ignored;
        fs::remove(client, ignored);
        fs::remove(started, ignored);
      }
    } remove{client, started};
    // A file left from an earlier round would make the wait below end before the new client has
    // started.
    fs::remove(started);
    fs::copy_file(TEST_CLIENT, client, fs::copy_options::overwrite_existing);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = "open";
    const std::string file = client.string();
    info.lpFile = file.c_str();
    ASSERT_TRUE(ShellExecuteExA(&info));
    // The client writes this file as its first act, so from here on it is known to be running and
    // not merely launched.
    ASSERT_TRUE(Eventually([&] { return fs::exists(started); }));
    auto clientRunning = [] {
      bool found = false;
      HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      PROCESSENTRY32 entry = {};
      // The size has to be filled in before the first call, or Process32First fails. The search
      // goes by name alone and would find any process called that.
      entry.dwSize = sizeof(entry);
      for (BOOL more = Process32First(snapshot, &entry); more;
           more = Process32Next(snapshot, &entry)) {
        if (std::strcmp(entry.szExeFile, "QRVMgr.exe") == 0) found = true;
      }
      CloseHandle(snapshot);
      return found;
    };
    // Without this check the later wait for the client to vanish could succeed although it had
    // never been seen.
    ASSERT_TRUE(clientRunning());

    form->needUpdate = second;
    form->SetState(Ready);
    form->downloadDir = (tree.documents / "tbn").string();
    form->zipFileName = "u.zip";
    form->packageUrl = "http://127.0.0.1:1/u.zip";
    // Holds the worker back before it can show the failed download, so the download panel is still
    // up for the check after the click.
    StateGate::Close(DownloadFailed);
    Send("click", second ? form->update2 : form->update1);
    EXPECT_TRUE(form->component_download->IsVisible());
    StateGate::Open();
    // Polled because a terminated process may stay listed for a moment. The client would end by
    // itself only after ten minutes, far beyond the 30 seconds allowed here, so its disappearance
    // is the button's doing.
    EXPECT_TRUE(Eventually([&] { return !clientRunning(); }));
    // Has to come before DestroyWindow, which ends the whole process while a worker is still
    // running.
    EXPECT_TRUE(WorkerEnded());
    DestroyWindow(hwnd);
    hwnd = nullptr;
    form = nullptr;
    // Clears the messages left by the destroyed window before the next round opens its own.
    Pump();
  }
}

TEST_F(Commands, OtherNotificationsDoNothing) {
  Open();
  form->SetState(Ready);
  const std::vector<std::string> before = Look();
  // Each call is wrong in one respect: a type that is not handled, a click from a control that is
  // no button, a click without a sender, and real buttons with types other than a click.
  Send("windowinit", nullptr);
  Send("click", form->updateLabel);
  Send("click", nullptr);
  Send("timer", form->closebtn);
  Send("itemclick", form->update1);
  EXPECT_EQ(form->state, Ready);
  EXPECT_EQ(Look(), before);
  EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(Commands, LinkOpensOnlyWebAddresses) {
  // An opener on the PATH that notes what it was given.
  const fs::path bin = tree.root / "bin";
  const fs::path opened = tree.root / "opened.txt";
  // The script adds its first argument as one line to the file, so an address that reached it
  // split or altered would show up as a different line.
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied before SetEnv, since the pointer from getenv need not stay valid once the variable is
  // changed.
  const std::string savedPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // Put first, so this opener is found before one the system may have.
  SetEnv("PATH", bin.string() + ":" + savedPath);

  Open();
  struct Case {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://dl.example/full/setup.exe", true},
      {"HTTP://dl.example/a?b=c&d", true},
      {"", false},
      {"file:///bin/sh", false},
      {"C:\\Windows\\system32\\calc.exe", false},
      {"/bin/sh", false},
      {"mailto:someone@example.com", false},
      {"httpx://dl.example/", false},
      {"http://127.0.0.1:8080/full.exe", true},
      {"https://[::1]/full%20setup.exe", true},
      {"http://dl.example/a b", false},
      {"http://dl.example/\"--new-window", false},
      {"http://dl.example/it's", false},
      {"http://dl.example\\share\\x.exe", false},
      {"http://dl.example/\nfile:///bin/sh", false},
      {"http://dl.example/\t", false},
      {"http://dl.example/\xe5\x8c\x85.exe", false},
      {"http://dl.example/%zz", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"http:///setup.exe", false},
      {"http:/x", false},
      {"https://:443/", false},
      {"http://known.example@elsewhere.example/", false},
  };
  const std::string marker = "https://marker.example/";
  // Counts only lines that already end in a newline, so a half-written one is not taken for a
  // result. Sorted, because each address is opened by a process of its own and the two may finish
  // in either order.
  auto openedLines = [&] {
    std::vector<std::string> lines;
    const std::string text = ReadFile(opened);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // The update log's lines that tell of an address not opened.
  auto refusals = [] {
    size_t count = 0;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(fs::current_path() / "log", error)) {
      const std::string text = ReadFile(file.path());
      // Steps one character past each match, so the same line is not counted twice.
      for (size_t at = 0; (at = text.find("address not opened", at)) != std::string::npos; ++at)
        ++count;
    }
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    fs::remove(opened);
    // The log keeps growing over the cases, so each case compares with the count just before it.
    const size_t refusedBefore = refusals();
    form->fullPackageAddress = c.address;
    Send("link", form->updateLog);
    // Checked before the marker is sent: a refused address adds exactly one line, an opened one
    // none.
    EXPECT_EQ(refusals(), refusedBefore + (c.opened ? 0 : 1));
    // A web address after it: once that has arrived, the first has arrived too if it was opened.
    form->fullPackageAddress = marker;
    // Sent without a sender, while the case itself named a control: a link is recognised by its
    // type alone.
    Send("link", nullptr);
    std::vector<std::string> expected{marker};
    if (c.opened) expected.push_back(c.address);
    std::sort(expected.begin(), expected.end());
    // The wait also ends if there are more lines than expected; the exact comparison after it then
    // reports the surplus.
    EXPECT_TRUE(Eventually([&] { return openedLines().size() >= expected.size(); }));
    EXPECT_EQ(openedLines(), expected);
  }
  // The folder with the opener disappears with the tree, so the search path must not go on naming
  // it.
  SetEnv("PATH", savedPath);
}

}  // namespace
