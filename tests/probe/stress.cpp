// Rough runs against the main window: a storm of resizes and a barrage of
// messages, each from a seed, so that a seed gives the same run everywhere.
#include <stdio.h>

#include "probe/probe.h"

namespace probe {

namespace {

// A tiny generator of its own, so a seed gives the same run everywhere.
unsigned Next(unsigned& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7FFF;
}

}  // namespace

// Every tenth step minimises and restores the window; the others resize it,
// to zero widths and heights among other sizes.
int Storm(HWND window, int count, unsigned seed) {
  int resizes = 0;
  int cycles = 0;
  for (int i = 0; i < count && IsWindow(window); ++i) {
    const unsigned pick = Next(seed) % 9;
    if (i % 10 == 9) {
      ShowWindow(window, SW_MINIMIZE);
      ShowWindow(window, SW_RESTORE);
      ++cycles;
      continue;
    }
    if (pick == 0) {
      SetClientSize(window, 0, static_cast<int>(Next(seed) % 600));
    } else if (pick == 1) {
      SetClientSize(window, static_cast<int>(Next(seed) % 900), 0);
    } else if (pick == 2) {
      SetWindowPos(window, NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetClientSize(window, 1 + static_cast<int>(Next(seed) % 900),
                    1 + static_cast<int>(Next(seed) % 650));
    }
    ++resizes;
  }
  printf("storm: %d resizes, %d minimise and restore cycles\n", resizes, cycles);
  return IsWindow(window) ? kDone : kNotSo;
}

// Messages a window meets, none of which may end or break it.
int Barrage(HWND window, int count, unsigned seed) {
  const UINT kinds[] = {WM_SIZE,     WM_COMMAND, WM_PAINT,     WM_ERASEBKGND,  WM_KEYDOWN,
                        WM_KEYUP,    WM_CHAR,    WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
                        WM_USER + 7, 0x7FFF,     WM_APP + 3,   WM_TIMER,       WM_NULL};
  const int kindCount = static_cast<int>(sizeof kinds / sizeof kinds[0]);
  for (int i = 0; i < count; ++i) {
    UINT message = kinds[Next(seed) % static_cast<unsigned>(kindCount)];
    WPARAM wParam = (static_cast<WPARAM>(Next(seed)) << 16) | Next(seed);
    LPARAM lParam = static_cast<LPARAM>((static_cast<unsigned>(Next(seed)) << 17) ^ Next(seed));
    if (message == WM_COMMAND) {
      // Commands the program does not know; its own two would end it or open a box.
      wParam = 200 + Next(seed) % 1000;
    } else if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) {
      wParam = 'A' + Next(seed) % 26;  // plain letters: no Alt, no accelerator
    } else if (message == WM_TIMER) {
      wParam = 1 + Next(seed) % 50;
      lParam = 0;  // a non-zero lParam would name a timer procedure to call
    }
    if (!PostMessageA(window, message, wParam, lParam)) {
      Sleep(5);  // queue full: let the program catch up
    }
    if (i % 200 == 199) Sleep(10);
  }
  // Posted messages are handled in order, so once a minimise posted last has
  // taken effect, every message before it has reached the window too. Until
  // then a stray size from the barrage could still undo a real resize.
  const DWORD start = GetTickCount();
  while (!PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0)) {
    if (!IsWindow(window)) return kNotSo;
    Sleep(5);
  }
  if (!WaitFor(WindowIconic, 120000)) return kNotSo;
  printf("barrage: %d messages, handled %lu ms after the last one\n", count,
         static_cast<unsigned long>(GetTickCount() - start));
  return kDone;
}

}  // namespace probe
