// Finding trivolan's main window among the desktop's top-level windows by
// the process that holds it, for the probe and the failed-start helper: a
// desktop may hold other trivolan windows than the one a test started.
#pragma once

#include <string.h>

#include "platform/platform.h"
#include "shell/main_window_class.h"

namespace main_window {

struct Search {
  DWORD process;  // 0: any process
  HWND found;     // the first found
  int count;
};

inline BOOL CALLBACK Consider(HWND window, LPARAM search) {
  Search* wanted = reinterpret_cast<Search*>(search);
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  if (strcmp(name, MAIN_WINDOW_CLASS) != 0) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (wanted->process != 0 && process != wanted->process) return TRUE;
  if (wanted->found == NULL) wanted->found = window;
  ++wanted->count;
  return TRUE;
}

// The main window of PROCESS (any process for 0), and in COUNT how many
// there are.
inline HWND Find(DWORD process, int* count) {
  Search search = {process, NULL, 0};
  EnumWindows(Consider, reinterpret_cast<LPARAM>(&search));
  if (count != NULL) *count = search.count;
  return search.found;
}

}  // namespace main_window
