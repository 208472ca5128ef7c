// Start-up: the window, the manifest, the first state and the message loop.
#pragma once

#include "platform/win32.h"

// The updater's own version, written to the update log at start-up.
constexpr char kUpdaterVersion[] = "1.0.0.5";

class UpdateMainForm;

// Called on the UI thread with the shown window just before the message loop starts.
using BeforeMessageLoop = void (*)(UpdateMainForm* form);

// Runs the updater on the manifest text. Returns -1 at once (no window, no log line) when the
// text is missing or empty, 0 when the message loop has ended.
int RunUpdater(HINSTANCE instance, const char* manifestText,
               BeforeMessageLoop beforeLoop = nullptr);
