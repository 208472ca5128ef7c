// A test window that records every message it gets and answers WM_NCHITTEST the way a skinned
// window does: sizing zones at the edges, a caption band at the top, a button inside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

struct ProbeMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct Probe {
  std::vector<ProbeMessage> log;
  bool skinnedHitTest = true;
  int border = 5;          // sizing zone width, 0 for none
  int captionHeight = 30;  // caption band (client y < captionHeight)
  RECT button{};           // client rectangle inside the caption that stays a client point
  // Called first; sets *handled to answer the message itself.
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool* handled)> hook;

  int Count(UINT message) const;
  std::vector<UINT> Messages() const;
  void Clear() { log.clear(); }
};

// Registers the probe's classes (once): with CS_DBLCLKS, or without.
const char* ProbeClassName(bool doubleClicks = true);
// Makes a probe window at the given screen rectangle.
HWND CreateProbe(Probe* probe, RECT rect, DWORD style = WS_OVERLAPPEDWINDOW,
                 const char* text = "probe", bool doubleClicks = true);

// Delivers every message waiting for this thread, and returns once none is left.
void PumpIdle();
