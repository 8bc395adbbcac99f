// Wine's desktop, up before any program of a check makes a window.
//
// Under Wine the first window made in a session starts the desktop's
// process (explorer.exe /desktop) and waits ten seconds at most for it to
// come up. On a machine starved of processor time it can take longer; Wine
// then gives up on it for good: that program and every later one of the
// session get no display driver, and their windows cannot be made (the
// program ends as if its window were refused). A serving probe, the first
// Windows process of a check, therefore starts the desktop's process itself
// and waits for it for as long as it takes, before it looks for any window.
// A second desktop process, where one runs already, ends at once. On Windows
// the desktop is always there.
#include <stdio.h>

#include "probe/probe.h"

namespace probe {

namespace {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

}  // namespace

void StartWineDesktop() {
  if (!UnderWine()) return;
  char command[] = "C:\\windows\\system32\\explorer.exe /desktop";
  STARTUPINFOA start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &start,
                      &process)) {
    fprintf(stderr, "probe: Wine's desktop process did not start (error %lu)\n",
            static_cast<unsigned long>(GetLastError()));
    return;
  }
  // Idle once its desktop window is made and it waits for messages; a
  // second one ends, which ends the wait too.
  WaitForInputIdle(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace probe
