// Starts the real trivolan.exe twice, as another program on the desktop
// would, and says what it saw each time:
//
//   failed_start Z:/path/to/trivolan.exe
//
// 1. With every top-level window of its main thread refused (the hook of
//    refuse_windows.dll, set on that thread alone before it runs): how long
//    the program took to end, the exit code Windows gives for it, and whether
//    it ever showed a window of its class meanwhile. A program that has not
//    ended after 20 s is ended here.
// 2. Without the hook: whether its window showed within 20 s, so that the
//    watching is known to see that window in this session. The program is
//    ended here once it has.
//
// Each start gives one line on standard output; the test reads those.
#include <stdio.h>

#include "platform/platform.h"
#include "probe/find_main_window.h"
#include "start/refuse_windows.h"

namespace {

const DWORD kTimeoutMs = 20000;

struct Outcome {
  bool started;
  bool ended;  // by itself, before the time ran out
  DWORD exitCode;
  bool windowShown;
  DWORD elapsedMs;
  DWORD error;  // why it could not be started
};

// A window of the program's class shown by the process started, not by
// another trivolan open on the desktop.
bool WindowShown(DWORD process) {
  HWND window = main_window::Find(process, NULL);
  return window != NULL && IsWindowVisible(window);
}

// Runs the program until it ends, until its window shows when untilShown is
// set, or until the time runs out; a program still running then is ended.
Outcome Run(const char* program, bool refuse, bool untilShown) {
  Outcome outcome = {false, false, 0, false, 0, 0};
  char commandLine[MAX_PATH + 3];
  snprintf(commandLine, sizeof commandLine, "\"%s\"", program);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(program, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL,
                      &startup, &process)) {
    outcome.error = GetLastError();
    return outcome;
  }
  HHOOK hook = refuse ? RefuseTopLevelWindows(process.dwThreadId) : NULL;
  if (refuse && hook == NULL) {
    outcome.error = GetLastError();
  } else {
    outcome.started = true;
    const DWORD start = GetTickCount();
    ResumeThread(process.hThread);
    for (;;) {
      outcome.windowShown = outcome.windowShown || WindowShown(process.dwProcessId);
      outcome.elapsedMs = GetTickCount() - start;
      if (untilShown && outcome.windowShown) break;
      if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
        outcome.ended = true;
        break;
      }
      if (outcome.elapsedMs > kTimeoutMs) break;
    }
  }
  if (outcome.ended) {
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  } else {
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, kTimeoutMs);
  }
  if (hook != NULL) UnhookWindowsHookEx(hook);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: failed_start PROGRAM.exe\n");
    return 2;
  }
  const Outcome refused = Run(argv[1], true, false);
  if (!refused.started) {
    printf("refused start: could not start %s with the hook (error %lu)\n", argv[1],
           static_cast<unsigned long>(refused.error));
  } else if (refused.ended) {
    printf("refused start: ended after %lu ms with exit code %lu, %s\n",
           static_cast<unsigned long>(refused.elapsedMs),
           static_cast<unsigned long>(refused.exitCode),
           refused.windowShown ? "its window shown" : "no window shown");
  } else {
    printf("refused start: still running after %lu ms, ended here; %s\n",
           static_cast<unsigned long>(refused.elapsedMs),
           refused.windowShown ? "its window shown" : "no window shown");
  }
  const Outcome plain = Run(argv[1], false, true);
  if (!plain.started) {
    printf("plain start: could not start %s (error %lu)\n", argv[1],
           static_cast<unsigned long>(plain.error));
  } else if (plain.windowShown) {
    printf("plain start: its window shown after %lu ms, ended here\n",
           static_cast<unsigned long>(plain.elapsedMs));
  } else {
    printf("plain start: no window shown in %lu ms%s\n",
           static_cast<unsigned long>(plain.elapsedMs),
           plain.ended ? ", and it ended by itself" : ", ended here");
  }
  const bool passed =
      refused.ended && refused.exitCode == 1 && !refused.windowShown && plain.windowShown;
  return passed ? 0 : 1;
}
