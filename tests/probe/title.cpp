// The main window's title as the desktop shows it: its caption, and its
// name in a taskbar or a task switcher.
#include <stdio.h>

#include "probe/probe.h"

namespace probe {

// Asked from another process, GetWindowTextW sends the window no message: it
// reads the text the system keeps for the window, which the desktop draws.
// The program sets it with the 8-bit functions, so it has already passed
// through the desktop's ANSI code page. Prints it as a line of UTF-8.
int Title(HWND window) {
  wchar_t title[256];
  GetWindowTextW(window, title, 256);
  PrintUtf8(title);
  return kDone;
}

}  // namespace probe
