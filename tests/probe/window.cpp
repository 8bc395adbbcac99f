// The main window and its version box as another program sees them: their
// states, the window's place, size and work area, its thread's windows, and
// its process.
#include <stdio.h>
#include <string.h>

#include "probe/probe.h"

#include <psapi.h>
#include <tlhelp32.h>

namespace probe {

HWND VersionBox(HWND owner) {
  HWND box = NULL;
  while ((box = FindWindowExA(NULL, box, "#32770", NULL)) != NULL) {
    if (GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box)) return box;
  }
  return NULL;
}

bool WaitFor(bool (*condition)(), DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

bool WindowVisible() {
  HWND window = MainWindow();
  return window != NULL && IsWindowVisible(window);
}

bool WindowGone() { return MainWindow() == NULL; }

bool WindowInFront() {
  HWND window = MainWindow();
  return window != NULL && GetForegroundWindow() == window;
}

bool WindowIconic() {
  HWND window = MainWindow();
  return window != NULL && IsIconic(window);
}

bool WindowNotIconic() { return !WindowIconic(); }

// A pop-up menu belongs to the thread that tracks it: the program's, for one
// of its own menus.
HWND OpenMenu() {
  HWND window = MainWindow();
  if (window == NULL) return NULL;
  const DWORD thread = GetWindowThreadProcessId(window, NULL);
  HWND popup = NULL;
  while ((popup = FindWindowExA(NULL, popup, "#32768", NULL)) != NULL) {
    if (IsWindowVisible(popup) && GetWindowThreadProcessId(popup, NULL) == thread) return popup;
  }
  return NULL;
}

bool MenuOpen() { return OpenMenu() != NULL; }

namespace {

// Open: shown, and in front, where it takes the keys and clicks.
bool BoxOpen() {
  HWND box = VersionBox(MainWindow());
  return box != NULL && GetForegroundWindow() == box;
}

bool BoxClosed() { return VersionBox(MainWindow()) == NULL; }

}  // namespace

int WaitBox(bool open, DWORD timeoutMs) {
  if (!WaitFor(open ? BoxOpen : BoxClosed, timeoutMs)) return kNotSo;
  if (open) {
    wchar_t caption[64];
    GetWindowTextW(VersionBox(MainWindow()), caption, 64);
    PrintUtf8(caption);
  }
  return kDone;
}

void PrintUtf8(const wchar_t* text) {
  char utf8[512];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  printf("%s\n", utf8);
}

int Geometry(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  RECT outer;
  GetWindowRect(window, &outer);
  printf("client %ld %ld %ld %ld\nwindow %ld %ld %ld %ld\niconic %d\n", origin.x, origin.y,
         client.right, client.bottom, outer.left, outer.top, outer.right - outer.left,
         outer.bottom - outer.top, IsIconic(window) ? 1 : 0);
  return kDone;
}

// The work area of the window's monitor: the screen less the taskbar and the
// bars of other programs along its edges. On the primary monitor Windows
// gives the same from GetMonitorInfo and from SPI_GETWORKAREA; Wine 8 keeps
// the monitor's at the whole desktop whatever SPI_SETWORKAREA sets, so the
// work area is where the two agree. Without a window, the primary monitor's.
RECT WorkArea(HWND window) {
  MONITORINFO monitor;
  ZeroMemory(&monitor, sizeof monitor);
  monitor.cbSize = sizeof monitor;
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const POINT origin = {0, 0};
  HMONITOR place = window != NULL ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                                  : MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
  const bool known = GetMonitorInfoA(place, &monitor);
  if (known) work = monitor.rcWork;
  RECT primary;
  if ((!known || (monitor.dwFlags & MONITORINFOF_PRIMARY) != 0) &&
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &primary, 0)) {
    IntersectRect(&work, &work, &primary);
  }
  return work;
}

int PrintWorkArea(HWND window) {
  const RECT work = WorkArea(window);
  printf("work-area %ld %ld %ld %ld\nscreen %d %d\n", work.left, work.top, work.right - work.left,
         work.bottom - work.top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  RECT set;
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &set, 0)) {
    printf("set %ld %ld %ld %ld\n", set.left, set.top, set.right - set.left, set.bottom - set.top);
  }
  return kDone;
}

int SetWorkArea(int left, int top, int width, int height) {
  RECT work = {left, top, left + width, top + height};
  return SystemParametersInfoA(SPI_SETWORKAREA, 0, &work, SPIF_SENDCHANGE) ? kDone : kNotSo;
}

namespace {

// Where a frame of the given size placed at LEFT, TOP lies within the work
// area: moved back in as far as it fits, its top left corner inside.
POINT PlaceInWorkArea(HWND window, LONG left, LONG top, LONG width, LONG height) {
  const RECT work = WorkArea(window);
  POINT place = {left, top};
  if (place.x + width > work.right) place.x = work.right - width;
  if (place.y + height > work.bottom) place.y = work.bottom - height;
  if (place.x < work.left) place.x = work.left;
  if (place.y < work.top) place.y = work.top;
  return place;
}

}  // namespace

// A window that reaches over the taskbar, or off the screen, shows part of
// its picture nowhere: before its picture is read it is moved back within
// the work area, as a person would drag it. A minimised window is left be.
void KeepInWorkArea(HWND window) {
  if (IsIconic(window)) return;
  RECT outer;
  GetWindowRect(window, &outer);
  const POINT place = PlaceInWorkArea(window, outer.left, outer.top, outer.right - outer.left,
                                      outer.bottom - outer.top);
  if (place.x != outer.left || place.y != outer.top) {
    SetWindowPos(window, NULL, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The client area resized to W x H (zero sizes too), the window moved first
// where its new frame would reach beyond the work area, as a person would
// drag it before resizing it.
void SetClientSize(HWND window, int width, int height) {
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)),
                   GetMenu(window) != NULL);
  RECT outer;
  GetWindowRect(window, &outer);
  const LONG frameWidth = frame.right - frame.left;
  const LONG frameHeight = frame.bottom - frame.top;
  const POINT place = PlaceInWorkArea(window, outer.left, outer.top, frameWidth, frameHeight);
  SetWindowPos(window, NULL, place.x, place.y, frameWidth, frameHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The system's own windows for input methods, which it makes on a thread of
// the program's when it likes (Wine 10 its "Wine IME" window once a box has
// had the keyboard, at its own moment): not the program's.
bool InputMethodWindow(HWND window) {
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  return strcmp(name, "IME") == 0 || strcmp(name, "Wine IME") == 0 ||
         strcmp(name, "MSCTFIME UI") == 0;
}

struct Counter {
  DWORD thread;
  int windows;
};

BOOL CALLBACK CountThreadWindow(HWND window, LPARAM counter) {
  Counter* count = reinterpret_cast<Counter*>(counter);
  if (GetWindowThreadProcessId(window, NULL) == count->thread && !InputMethodWindow(window)) {
    ++count->windows;
  }
  return TRUE;
}

// The process that watch-exit holds, for exit-code to read.
HANDLE watchedProcess = NULL;

}  // namespace

int CountWindows(HWND window) {
  Counter count = {GetWindowThreadProcessId(window, NULL), 0};
  EnumWindows(CountThreadWindow, reinterpret_cast<LPARAM>(&count));
  printf("%d\n", count.windows);
  return kDone;
}

int WatchExit(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (watchedProcess != NULL) CloseHandle(watchedProcess);
  watchedProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process);
  return watchedProcess != NULL ? kDone : kNotSo;
}

int ExitCode(DWORD timeoutMs) {
  if (watchedProcess == NULL) {
    printf("probe: no process watched (watch-exit first)\n");
    return kOutOfTurn;
  }
  if (WaitForSingleObject(watchedProcess, timeoutMs) != WAIT_OBJECT_0) return kNotSo;
  DWORD code = 0;
  GetExitCodeProcess(watchedProcess, &code);
  CloseHandle(watchedProcess);
  watchedProcess = NULL;
  printf("%lu\n", static_cast<unsigned long>(code));
  return kDone;
}

// The main window's process as Windows reports it to another process. A
// count the system does not give is printed as -1.
int Process(HWND window) {
  DWORD processId = 0;
  const DWORD windowThread = GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  if (process == NULL) return kNotSo;
  printf("pid %lu\n", static_cast<unsigned long>(processId));
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (QueryFullProcessImageNameW(process, 0, path, &length)) {
    printf("image ");
    PrintUtf8(path);
  }
  PROCESS_MEMORY_COUNTERS memory;
  ZeroMemory(&memory, sizeof memory);
  memory.cb = sizeof memory;
  const BOOL measured = GetProcessMemoryInfo(process, &memory, sizeof memory);
  printf("working-set %ld\n", measured ? static_cast<long>(memory.WorkingSetSize / 1024) : -1L);
  long threads = -1;
  bool windowThreadFound = false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 thread;
    thread.dwSize = sizeof thread;
    threads = 0;
    for (BOOL more = Thread32First(snapshot, &thread); more;
         more = Thread32Next(snapshot, &thread)) {
      if (thread.th32OwnerProcessID != processId) continue;
      ++threads;
      windowThreadFound = windowThreadFound || thread.th32ThreadID == windowThread;
    }
    CloseHandle(snapshot);
  }
  printf("threads %ld\nwindow-thread %d\n", threads, windowThreadFound ? 1 : 0);
  CloseHandle(process);
  return kDone;
}

int Screen() {
  HDC screen = GetDC(NULL);
  printf("bits %d\ncode-page %u\n", GetDeviceCaps(screen, BITSPIXEL), GetACP());
  ReleaseDC(NULL, screen);
  return kDone;
}

}  // namespace probe
