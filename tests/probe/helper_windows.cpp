// Windows of other programs on the desktop, which the checks put beside the
// program's: a cover over its main window, and a taskbar along the bottom of
// the screen.
#include <stdio.h>

#include "probe/probe.h"

#include <shellapi.h>

namespace probe {

namespace {

// probe cover runs alone, a program of its own beside trivolan.exe: a window
// in front of the program's. It says on standard output that it is in front,
// answers each line it reads by coming in front again, and goes once its
// standard input ends.

const UINT kLineRead = WM_APP + 1;
const UINT kInputEnded = WM_APP + 2;
DWORD helperThread = 0;

DWORD WINAPI ReadLines(LPVOID) {
  char line[64];
  while (fgets(line, sizeof line, stdin) != NULL) {
    PostThreadMessageA(helperThread, kLineRead, 0, 0);
  }
  PostThreadMessageA(helperThread, kInputEnded, 0, 0);
  return 0;
}

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND HelperWindow(const char* className, COLORREF colour, DWORD style, DWORD extendedStyle,
                  const RECT& place) {
  WNDCLASSA kind;
  ZeroMemory(&kind, sizeof kind);
  kind.lpfnWndProc = HelperProc;
  kind.hInstance = GetModuleHandleA(NULL);
  kind.hCursor = LoadCursorA(NULL, IDC_ARROW);
  kind.hbrBackground = CreateSolidBrush(colour);
  kind.lpszClassName = className;
  RegisterClassA(&kind);
  return CreateWindowExA(extendedStyle, className, className, style, place.left, place.top,
                         place.right - place.left, place.bottom - place.top, NULL, NULL,
                         kind.hInstance, NULL);
}

// Runs the cover's messages until its standard input ends; ON_LINE for each
// line read.
void HelperLoop(void (*onLine)(HWND), HWND window) {
  helperThread = GetCurrentThreadId();
  MSG message;
  PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE);  // this thread's queue, before lines come
  CloseHandle(CreateThread(NULL, 0, ReadLines, NULL, 0, NULL));
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    if (message.hwnd == NULL && message.message == kInputEnded) break;
    if (message.hwnd == NULL && message.message == kLineRead) {
      onLine(window);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void CoverFront(HWND cover) {
  char why[512];
  if (BringToFront(cover, why, sizeof why)) {
    printf("cover: in front\n");
  } else {
    printf("cover: %s\n", why);
  }
  fflush(stdout);
}

}  // namespace

// Another program's window over the main window of the process PROGRAM, in
// front: a plain window of its own that covers the main window's place and
// takes the foreground, in the same ways as the probe does.
int Cover(DWORD program) {
  if (Adopt(program) != kDone || !WaitFor(WindowVisible, 60000)) {
    printf("cover: no trivolan window\n");
    return kNotSo;
  }
  RECT place;
  GetWindowRect(MainWindow(), &place);
  InflateRect(&place, 16, 16);
  HWND cover = HelperWindow("TrivolanTestCover", RGB(40, 60, 140), WS_OVERLAPPEDWINDOW, 0, place);
  if (cover == NULL) return kNotSo;
  ShowWindow(cover, SW_SHOW);
  UpdateWindow(cover);
  CoverFront(cover);
  HelperLoop(CoverFront, cover);
  DestroyWindow(cover);
  return kDone;
}

namespace {

// A taskbar: a bar along the bottom of the screen, always on top and never
// active, that takes its height off the work area as the taskbar does: an
// application bar of the shell's; where the shell keeps no work area for
// those (Wine 8's), the work area is set as the shell sets it, and set back
// when the bar goes. Wine 8 keeps a work area so set for the process that
// set it alone: so the bar is the serving probe's own, on a thread of its
// own that runs its messages, and the probe's requests see the work area it
// leaves.
struct Bar {
  HWND window;
  HANDLE thread;
  DWORD threadId;
  HANDLE ready;
  int height;
  const char* how;
};
Bar bar = {NULL, NULL, 0, NULL, 0, ""};

typedef UINT_PTR(WINAPI* AppBarFunction)(DWORD, PAPPBARDATA);

DWORD WINAPI RunBar(LPVOID) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const RECT place = {0, screenHeight - bar.height, width, screenHeight};
  HWND window = HelperWindow("TrivolanTestTaskbar", RGB(24, 24, 32), WS_POPUP,
                             WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, place);
  if (window == NULL) {
    SetEvent(bar.ready);
    return 1;
  }
  bar.window = window;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  const AppBarFunction appBar = reinterpret_cast<AppBarFunction>(reinterpret_cast<void (*)(void)>(
      GetProcAddress(LoadLibraryA("shell32.dll"), "SHAppBarMessage")));
  APPBARDATA data;
  ZeroMemory(&data, sizeof data);
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uCallbackMessage = WM_APP + 3;
  data.uEdge = ABE_BOTTOM;
  data.rc = place;
  const bool registered = appBar != NULL && appBar(ABM_NEW, &data) != 0;
  if (registered) {
    // The shell says where the bar may go (above a taskbar already there),
    // and the bar goes there.
    appBar(ABM_QUERYPOS, &data);
    data.rc.top = data.rc.bottom - bar.height;
    appBar(ABM_SETPOS, &data);
    SetWindowPos(window, NULL, data.rc.left, data.rc.top, data.rc.right - data.rc.left,
                 data.rc.bottom - data.rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT before;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &before, 0);
  bool set = false;
  bar.how = "as an application bar";
  RECT placed;
  GetWindowRect(window, &placed);
  if (WorkArea(window).bottom > placed.top) {
    RECT work = before;
    if (work.bottom > placed.top) work.bottom = placed.top;
    set = SystemParametersInfoA(SPI_SETWORKAREA, 0, &work, SPIF_SENDCHANGE) != 0;
    bar.how = "by setting the work area";
  }
  SetEvent(bar.ready);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (set) SystemParametersInfoA(SPI_SETWORKAREA, 0, &before, SPIF_SENDCHANGE);
  if (registered) appBar(ABM_REMOVE, &data);
  DestroyWindow(window);
  return 0;
}

}  // namespace

int Taskbar(int height) {
  if (bar.thread != NULL) {
    printf("probe: a taskbar is up already\n");
    return kOutOfTurn;
  }
  if (height <= 0 || height >= GetSystemMetrics(SM_CYSCREEN) / 2) {
    printf("probe: a taskbar %d pixels high would take half the screen or more\n", height);
    return kUsage;
  }
  bar.height = height;
  bar.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
  bar.thread = CreateThread(NULL, 0, RunBar, NULL, 0, &bar.threadId);
  if (bar.thread == NULL || WaitForSingleObject(bar.ready, 30000) != WAIT_OBJECT_0) return kNotSo;
  const RECT work = WorkArea(bar.window);
  printf("taskbar: %d pixels high, %s; work area %ld %ld %ld %ld\n", height, bar.how, work.left,
         work.top, work.right - work.left, work.bottom - work.top);
  return work.bottom <= GetSystemMetrics(SM_CYSCREEN) - height ? kDone : kNotSo;
}

// The bar goes with the probe, and the work area comes back.
void EndTaskbar() {
  if (bar.thread == NULL) return;
  PostThreadMessageA(bar.threadId, WM_QUIT, 0, 0);
  WaitForSingleObject(bar.thread, 10000);
  CloseHandle(bar.thread);
  bar.thread = NULL;
}

}  // namespace probe
