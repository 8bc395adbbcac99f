// A small Windows program of the tests' own that looks at and pokes the
// running trivolan.exe from outside, as another program on the desktop would.
//
//   probe wait-window MS          wait until the main window is visible
//   probe geometry                client and window rectangles on the screen
//   probe work-area               the work area of the window's monitor (the
//                                 screen less the taskbar; without a window,
//                                 the primary monitor's) and the screen's size
//   probe move X Y                move the main window's top left corner there
//   probe wait-gone MS            wait until there is no main window
//   probe wait-menu MS            wait until a pop-up menu is open
//   probe wait-front MS           wait until the main window is the one in
//                                 front, which takes the keys and clicks
//   probe front MS                bring the main window (or its open box) in
//                                 front of another program's window and wait
//                                 until it is there; says why when Windows
//                                 refuses (see BringToFront)
//   probe wait-iconic MS          wait until the main window is minimised
//   probe wait-not-iconic MS      wait until it is not (restored, or gone)
//   probe wait-box present|absent MS
//                                 wait for the version box to open (shown and
//                                 in front) or close; prints its caption
//                                 (UTF-8) when open
//   probe enabled                 1 if the main window takes input, else 0
//   probe windows                 how many top-level windows, hidden ones too,
//                                 the main window's thread owns, leaving out
//                                 the system's input-method windows
//   probe client-size W H         resize so that the client area is W x H,
//                                 moving the window first where its new frame
//                                 would reach beyond the work area
//   probe show minimize|restore   minimise or restore the main window
//   probe storm N SEED            N steps: every tenth minimises and restores
//                                 the window, the others resize it at random,
//                                 zero sizes among them
//   probe barrage N SEED          N random messages of many kinds, then a
//                                 minimise; returns once that has taken effect
//   probe watch-exit              (serving only) holds the main window's process
//                                 to read its exit code once it has ended
//   probe exit-code MS            waits until that process has ended; prints
//                                 the exit code Windows gives for it
//   probe box-texts               the open version box's size, the screen's
//                                 DPI and, for each of its controls with a
//                                 text, the control's size and the text's
//                                 extent in the box's font (see BoxTexts)
//   probe picture client|screen   the main window's client area, or the whole
//                                 screen, as GDI reads it from the screen: a
//                                 line "picture W H BITS X Y BYTES" (BITS the
//                                 screen's bits per pixel, X Y where the
//                                 picture starts on the screen), then BYTES of
//                                 red, green and blue, row by row from the top;
//                                 the window is first moved back within the
//                                 work area where it reaches beyond it
//   probe keys KEY...             types each key combination in turn with
//                                 SendInput, by scan code, as a person at this
//                                 keyboard layout would (see Keys); like the
//                                 clicks below, first brings the program's
//                                 window in front where another one is
//   probe click-menu              clicks with SendInput, as a person with a
//                                 mouse does: the first entry of the main
//                                 window's menu bar
//   probe click-popup             ... the first item of the open pop-up menu
//   probe click-box ID            ... the control ID of the open version box
//   probe process                 the main window's process as Windows reports
//                                 it: its id, image, working set, threads
//                                 (see Process)
//   probe screen                  the screen's bits per pixel and the ANSI
//                                 code page of the desktop
//   probe serve                   answers the requests above, one a line, from
//                                 standard input until it ends: each answer is
//                                 the request's output and then a line
//                                 "probe: N", N being its exit code
//   probe cover                   (alone) another program's window over the
//                                 main window, in front of it (see Cover)
//   probe taskbar PIXELS          (serving only) a bar that high along the
//                                 bottom of the screen, off the work area, for
//                                 as long as the probe serves (see Taskbar)
//
// Exit code 0 on success, 1 when the window or box did not turn up in time or
// Windows kept it from the front, 2 for a request it does not know. A checker
// that asks many questions starts one serving probe instead of a Wine process
// for each question. The same program serves on a Windows desktop and under
// Wine: everything it sees and does goes through Windows' own functions.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "shell/main_window_class.h"
#include "shell/resource_ids.h"

#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

namespace {

HWND MainWindow() { return FindWindowA(MAIN_WINDOW_CLASS, NULL); }

// The process that watch-exit holds, for exit-code to read.
HANDLE watchedProcess = NULL;

int ExitCode(DWORD timeoutMs) {
  if (watchedProcess == NULL) return 2;
  if (WaitForSingleObject(watchedProcess, timeoutMs) != WAIT_OBJECT_0) return 1;
  DWORD code = 0;
  GetExitCodeProcess(watchedProcess, &code);
  CloseHandle(watchedProcess);
  watchedProcess = NULL;
  printf("%lu\n", static_cast<unsigned long>(code));
  return 0;
}

int WatchExit(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (watchedProcess != NULL) CloseHandle(watchedProcess);
  watchedProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process);
  return watchedProcess != NULL ? 0 : 1;
}

HWND VersionBox(HWND owner) {
  HWND box = NULL;
  while ((box = FindWindowExA(NULL, box, "#32770", NULL)) != NULL) {
    if (GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box)) return box;
  }
  return NULL;
}

struct Counter {
  DWORD thread;
  int windows;
};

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
// Open: shown, and in front, where it takes the keys and clicks.
bool BoxOpen() {
  HWND box = VersionBox(MainWindow());
  return box != NULL && GetForegroundWindow() == box;
}
bool BoxClosed() { return VersionBox(MainWindow()) == NULL; }
bool WindowInFront() {
  HWND window = MainWindow();
  return window != NULL && GetForegroundWindow() == window;
}
bool WindowGone() { return MainWindow() == NULL; }
bool MenuOpen() {
  HWND popup = FindWindowA("#32768", NULL);
  return popup != NULL && IsWindowVisible(popup);
}
bool WindowIconic() {
  HWND window = MainWindow();
  return window != NULL && IsIconic(window);
}
bool WindowNotIconic() { return !WindowIconic(); }

// A tiny generator of its own, so a seed gives the same run everywhere.
unsigned Next(unsigned& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7FFF;
}

void SetClientSize(HWND window, int width, int height) {
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)),
                   GetMenu(window) != NULL);
  SetWindowPos(window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  return 0;
}

// A text of the desktop's, as a line of UTF-8.
void PrintUtf8(const wchar_t* text) {
  char utf8[512];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  printf("%s\n", utf8);
}

int WaitBox(const char* state, DWORD timeoutMs) {
  const bool open = strcmp(state, "present") == 0;
  if (!WaitFor(open ? BoxOpen : BoxClosed, timeoutMs)) return 1;
  if (open) {
    wchar_t caption[64];
    GetWindowTextW(VersionBox(MainWindow()), caption, 64);
    PrintUtf8(caption);
  }
  return 0;
}

// The system's own windows for input methods, which it makes on a thread of
// the program's when it likes (Wine 10 its "Wine IME" window once a box has
// had the keyboard, at its own moment): not the program's.
bool InputMethodWindow(HWND window) {
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  return strcmp(name, "IME") == 0 || strcmp(name, "Wine IME") == 0 ||
         strcmp(name, "MSCTFIME UI") == 0;
}

BOOL CALLBACK CountThreadWindows(HWND window, LPARAM counter) {
  Counter* count = reinterpret_cast<Counter*>(counter);
  if (GetWindowThreadProcessId(window, NULL) == count->thread && !InputMethodWindow(window)) {
    ++count->windows;
  }
  return TRUE;
}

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
  return IsWindow(window) ? 0 : 1;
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
    if (!IsWindow(window)) return 1;
    Sleep(5);
  }
  if (!WaitFor(WindowIconic, 120000)) return 1;
  printf("barrage: %d messages, handled %lu ms after the last one\n", count,
         static_cast<unsigned long>(GetTickCount() - start));
  return 0;
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The em height (cell height without internal leading) of the box's face at
// the given pixel height.
long FontEm(HDC dc, HWND box, int pixels) {
  LOGFONTW face;
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)), sizeof face, &face);
  face.lfHeight = -pixels;
  HFONT font = CreateFontIndirectW(&face);
  HGDIOBJ before = SelectObject(dc, font);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, before);
  DeleteObject(font);
  return metrics.tmHeight - metrics.tmInternalLeading;
}

// A font belongs to the process that made it, so the box's own font cannot be
// selected here. The probe makes a hidden box of its own from the same
// template, read out of the running trivolan.exe, which the same dialog code
// lays out with a font made the same way at the same DPI; each text of the
// open box is measured in the font of the hidden box's control in its place.
// Prints "dpi N", "box W H" (the open box's client area), "font EM" (the em
// height of the box's font: its cell height without internal leading),
// "font-here EM" and "font-at-96 EM" (see below) and a
// line "control W H copy W H text W H" and the text for each control with
// one but an icon: the open box's control, the hidden box's, and the text's
// extent.
int BoxTexts(HWND window) {
  HWND box = VersionBox(window);
  if (box == NULL) return 1;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == NULL) return 1;
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  const BOOL named = QueryFullProcessImageNameW(process, 0, path, &length);
  CloseHandle(process);
  if (!named) return 1;
  HMODULE image = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (image == NULL) return 1;
  HWND copy =
      CreateDialogParamW(image, MAKEINTRESOURCEW(RES_VERSION_DIALOG), NULL, QuietDialogProc, 0);
  if (copy == NULL) {
    FreeLibrary(image);
    return 1;
  }
  HDC screen = GetDC(NULL);
  printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(NULL, screen);
  RECT client;
  GetClientRect(box, &client);
  printf("box %ld %ld\n", client.right, client.bottom);
  HDC dc = GetDC(copy);
  HGDIOBJ before =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(copy, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  printf("font %ld\n", metrics.tmHeight - metrics.tmInternalLeading);
  // What the system makes of the template's font at this DPI and at 96 DPI:
  // the point size turned into pixels by MulDiv, as a dialog does, and the
  // font the system then gives for that height.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  printf("font-here %ld\nfont-at-96 %ld\n", FontEm(dc, copy, MulDiv(8, dpi, 72)),
         FontEm(dc, copy, MulDiv(8, 96, 72)));
  for (HWND control = GetWindow(box, GW_CHILD), mine = GetWindow(copy, GW_CHILD);
       control != NULL && mine != NULL;
       control = GetWindow(control, GW_HWNDNEXT), mine = GetWindow(mine, GW_HWNDNEXT)) {
    // An icon's text is the number of its resource, not words to show.
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    char kind[16];
    GetClassNameA(control, kind, sizeof kind);
    if (lstrcmpiA(kind, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) continue;
    wchar_t text[256];
    const int characters = GetWindowTextW(control, text, 256);
    if (characters == 0) continue;
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(mine, WM_GETFONT, 0, 0)));
    SIZE extent = {0, 0};
    GetTextExtentPoint32W(dc, text, characters, &extent);
    RECT real;
    RECT laidOut;
    GetClientRect(control, &real);
    GetClientRect(mine, &laidOut);
    printf("control %ld %ld copy %ld %ld text %ld %ld ", real.right, real.bottom, laidOut.right,
           laidOut.bottom, extent.cx, extent.cy);
    PrintUtf8(text);
  }
  SelectObject(dc, before);
  ReleaseDC(copy, dc);
  DestroyWindow(copy);
  FreeLibrary(image);
  return 0;
}


// The screen as GDI reads it, from the screen's own device context: what a
// person sees, the OpenGL picture of another process included. The rows go
// out top first, three bytes a pixel (red, green, blue), with no padding.
int Picture(HWND window, const char* what) {
  int x = 0;
  int y = 0;
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  if (strcmp(what, "client") == 0) {
    if (window == NULL) return 1;
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    x = origin.x;
    y = origin.y;
    width = client.right;
    height = client.bottom;
  } else if (strcmp(what, "screen") != 0) {
    return 2;
  }
  if (width <= 0 || height <= 0) return 1;
  HDC screen = GetDC(NULL);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  BITMAPINFO format;
  ZeroMemory(&format, sizeof format);
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* pixels = NULL;
  HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &pixels, NULL, 0);
  if (bitmap == NULL) {
    ReleaseDC(NULL, screen);
    return 1;
  }
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ before = SelectObject(memory, bitmap);
  const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
  GdiFlush();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  unsigned char* rgb = static_cast<unsigned char*>(malloc(count * 3));
  if (copied && rgb != NULL) {
    // A 32-bit DIB holds blue, green, red and a spare byte a pixel.
    const unsigned char* bgrx = static_cast<const unsigned char*>(pixels);
    for (size_t i = 0; i < count; ++i) {
      rgb[3 * i] = bgrx[4 * i + 2];
      rgb[3 * i + 1] = bgrx[4 * i + 1];
      rgb[3 * i + 2] = bgrx[4 * i];
    }
    printf("picture %d %d %d %d %d %lu\n", width, height, bits, x, y,
           static_cast<unsigned long>(count * 3));
    fwrite(rgb, 1, count * 3, stdout);
  }
  free(rgb);
  SelectObject(memory, before);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(NULL, screen);
  return copied ? 0 : 1;
}

struct NamedKey {
  const char* name;
  WORD key;
};

// Keys by the names the checks give them; any other name of one character
// is that character, found on the keyboard layout in force.
const NamedKey kNamedKeys[] = {{"Escape", VK_ESCAPE}, {"Return", VK_RETURN}, {"F4", VK_F4}};

struct NamedCharacter {
  const char* name;
  wchar_t character;
};

const NamedCharacter kNamedCharacters[] = {{"question", L'?'}, {"slash", L'/'}};

void AddKey(INPUT* inputs, int& count, WORD virtualKey, bool up) {
  INPUT& input = inputs[count++];
  ZeroMemory(&input, sizeof input);
  input.type = INPUT_KEYBOARD;
  // Windows takes the key from the scan code alone; Wine 8 reads the virtual
  // key even then, so that goes along, as the layout maps the scan code.
  input.ki.wVk = virtualKey;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = KEYEVENTF_SCANCODE | (up ? KEYEVENTF_KEYUP : 0);
}

// One combination such as alt+question, alt+shift+7, Escape or x: the
// modifiers named, and those the layout needs for the character, held while
// its key goes down and up. The key is sent by its scan code alone, as a
// keyboard sends it, so that the layout in force turns it into a character.
bool TypeCombination(const char* combination) {
  char text[64];
  snprintf(text, sizeof text, "%s", combination);
  WORD modifiers[6];
  int modifierCount = 0;
  char* name = text;
  for (char* plus = strchr(name, '+'); plus != NULL && plus[1] != '\0'; plus = strchr(name, '+')) {
    *plus = '\0';
    if (modifierCount == 3) return false;
    if (lstrcmpiA(name, "alt") == 0) {
      modifiers[modifierCount++] = VK_MENU;
    } else if (lstrcmpiA(name, "shift") == 0) {
      modifiers[modifierCount++] = VK_SHIFT;
    } else if (lstrcmpiA(name, "ctrl") == 0) {
      modifiers[modifierCount++] = VK_CONTROL;
    } else {
      return false;
    }
    name = plus + 1;
  }
  WORD key = 0;
  for (const NamedKey& named : kNamedKeys) {
    if (strcmp(name, named.name) == 0) key = named.key;
  }
  if (key == 0) {
    wchar_t character = 0;
    for (const NamedCharacter& named : kNamedCharacters) {
      if (strcmp(name, named.name) == 0) character = named.character;
    }
    if (character == 0 && strlen(name) == 1) character = static_cast<unsigned char>(name[0]);
    if (character == 0) return false;
    const SHORT found = VkKeyScanW(character);
    if (found == -1) return false;
    key = static_cast<WORD>(found & 0xFF);
    const int shiftState = (found >> 8) & 0xFF;
    if ((shiftState & 1) != 0) modifiers[modifierCount++] = VK_SHIFT;
    if ((shiftState & 2) != 0) modifiers[modifierCount++] = VK_CONTROL;
    if ((shiftState & 4) != 0) modifiers[modifierCount++] = VK_MENU;
  }
  INPUT inputs[14];
  int count = 0;
  for (int i = 0; i < modifierCount; ++i) AddKey(inputs, count, modifiers[i], false);
  AddKey(inputs, count, key, false);
  AddKey(inputs, count, key, true);
  for (int i = modifierCount - 1; i >= 0; --i) AddKey(inputs, count, modifiers[i], true);
  return SendInput(static_cast<UINT>(count), inputs, sizeof(INPUT)) == static_cast<UINT>(count);
}

int Keys(int count, char** combinations) {
  for (int i = 0; i < count; ++i) {
    if (!TypeCombination(combinations[i])) {
      printf("probe: cannot type %s\n", combinations[i]);
      return 2;
    }
  }
  return 0;
}

// A left click at a point of the screen: the pointer moved there and, once
// the system has it there, the button pressed and let go. SendInput's
// absolute coordinates span the screen in 65536 steps either way.
POINT clickTarget = {0, 0};

bool PointerAtTarget() {
  POINT at;
  return GetCursorPos(&at) && abs(at.x - clickTarget.x) <= 1 && abs(at.y - clickTarget.y) <= 1;
}

bool ClickAt(POINT point) {
  INPUT inputs[3];
  ZeroMemory(inputs, sizeof inputs);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(point.x, 65535, width - 1);
    input.mi.dy = MulDiv(point.y, 65535, height - 1);
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  clickTarget = point;
  // A press that overtook the move would land where the pointer was.
  if (SendInput(1, inputs, sizeof(INPUT)) != 1 || !WaitFor(PointerAtTarget, 5000)) return false;
  return SendInput(2, inputs + 1, sizeof(INPUT)) == 2;
}

POINT Centre(const RECT& rect) {
  const POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  return centre;
}

// The menu bar's first entry, at its left end just above the client area; or
// the first item of the open pop-up menu, near its top. Places on the screen,
// found as a person finds them: menus belong to their own process, and
// another one cannot ask for their items' rectangles under Wine.
int ClickMenu(HWND window) {
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  const POINT entry = {origin.x + 12, origin.y - GetSystemMetrics(SM_CYMENU) / 2 - 1};
  return ClickAt(entry) ? 0 : 1;
}

int ClickPopup() {
  if (!MenuOpen()) return 1;
  HWND popup = FindWindowA("#32768", NULL);
  RECT place;
  GetWindowRect(popup, &place);
  const POINT item = {(place.left + place.right) / 2, place.top + 3 + GetSystemMetrics(SM_CYMENU) / 2};
  return ClickAt(item) ? 0 : 1;
}

int ClickBox(HWND window, int id) {
  HWND box = VersionBox(window);
  HWND control = box != NULL ? GetDlgItem(box, id) : NULL;
  if (control == NULL) return 1;
  RECT place;
  GetWindowRect(control, &place);
  return ClickAt(Centre(place)) ? 0 : 1;
}

// The main window's process as Windows reports it to another process. A
// count the system does not give is printed as -1.
int Process(HWND window) {
  DWORD processId = 0;
  const DWORD windowThread = GetWindowThreadProcessId(window, &processId);
  HANDLE process =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  if (process == NULL) return 1;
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
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
      if (thread.th32OwnerProcessID != processId) continue;
      ++threads;
      windowThreadFound = windowThreadFound || thread.th32ThreadID == windowThread;
    }
    CloseHandle(snapshot);
  }
  printf("threads %ld\nwindow-thread %d\n", threads, windowThreadFound ? 1 : 0);
  CloseHandle(process);
  return 0;
}

int Screen() {
  HDC screen = GetDC(NULL);
  printf("bits %d\ncode-page %u\n", GetDeviceCaps(screen, BITSPIXEL), GetACP());
  ReleaseDC(NULL, screen);
  return 0;
}

// -- in front, and within the work area ---------------------------------------

// The window that takes the keys while the program runs: its open version
// box, or the main window.
HWND KeyWindow(HWND window) {
  HWND box = VersionBox(window);
  return box != NULL ? box : window;
}

// A window's class and process, for a message about it.
void DescribeWindow(HWND window, char* text, size_t size) {
  if (window == NULL) {
    snprintf(text, size, "no window");
    return;
  }
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  snprintf(text, size, "a window of class %s, process %lu", name, static_cast<unsigned long>(process));
}

HWND frontTarget = NULL;
bool TargetInFront() { return GetForegroundWindow() == frontTarget; }

// Waits a moment for the foreground to reach the target: another thread's
// window turns active once that thread has taken the activation.
bool ReachedFront(HWND target) {
  frontTarget = target;
  return WaitFor(TargetInFront, 1000);
}

void AltKey(bool up) {
  INPUT input;
  ZeroMemory(&input, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_MENU;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = KEYEVENTF_SCANCODE | (up ? KEYEVENTF_KEYUP : 0);
  SendInput(1, &input, sizeof input);
}

// Brings the target to the front, in the ways a Windows program may: asked
// plainly; then with this thread's input attached to the thread in front
// (which may always hand the foreground on); then with the Alt key held
// meanwhile, as the system's own task switcher holds it (a process that sent
// the last input may take the foreground; the key goes down in the window in
// front and comes up in the target, so neither enters its menu). Windows
// refuses them all where the foreground is locked: a locked desktop, a menu
// open in another program, a lock another program has set. Then WHY says so.
bool BringToFront(HWND target, char* why, size_t size) {
  if (GetForegroundWindow() == target) return true;
  DWORD process = 0;
  GetWindowThreadProcessId(target, &process);
  // Where this process may set the foreground, the target's may too, and
  // activate its own windows itself.
  AllowSetForegroundWindow(process);
  SetForegroundWindow(target);
  if (ReachedFront(target)) return true;
  const DWORD mine = GetCurrentThreadId();
  const DWORD front = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
  if (front != 0 && front != mine && AttachThreadInput(mine, front, TRUE)) {
    BringWindowToTop(target);
    SetForegroundWindow(target);
    AttachThreadInput(mine, front, FALSE);
    if (ReachedFront(target)) return true;
  }
  AltKey(false);
  SetForegroundWindow(target);
  AltKey(true);
  if (ReachedFront(target)) return true;
  char holder[128];
  DescribeWindow(GetForegroundWindow(), holder, sizeof holder);
  DWORD timeout = 0;
  SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  snprintf(why, size,
           "Windows refused to bring the window forward: %s stays in front after "
           "SetForegroundWindow, with the input of its thread attached and with the Alt key "
           "held (the foreground lock timeout is %lu ms; a locked or busy desktop, or a menu "
           "open in another program, keeps the foreground where it is)",
           holder, static_cast<unsigned long>(timeout));
  return false;
}

// The main window's thread in front: the main window, its box or its menu.
bool ProgramInFront(HWND window) {
  return GetWindowThreadProcessId(GetForegroundWindow(), NULL) ==
         GetWindowThreadProcessId(window, NULL);
}

// Before keys or clicks: where another program's window is in front, the
// program's key window is brought in front of it. Says why not on failure.
bool ProgramToFront() {
  HWND window = MainWindow();
  if (window == NULL || ProgramInFront(window)) return true;
  char why[512];
  if (BringToFront(KeyWindow(window), why, sizeof why)) return true;
  printf("probe: %s\n", why);
  return false;
}

// Brings the program's key window in front and waits until the main window
// itself is in front there (or its box, when one is open).
int Front(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  char why[512] = "no trivolan window";
  for (;;) {
    HWND window = MainWindow();
    if (window != NULL) {
      HWND target = KeyWindow(window);
      if (GetForegroundWindow() == target) return 0;
      if (BringToFront(target, why, sizeof why)) return 0;
    }
    if (GetTickCount() - start > timeoutMs) break;
    Sleep(50);
  }
  printf("probe: %s\n", why);
  return 1;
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

// The client area resized to W x H, the window moved first where its new
// frame would reach beyond the work area.
void FitClientSize(HWND window, int width, int height) {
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

int PrintWorkArea(HWND window) {
  const RECT work = WorkArea(window);
  printf("work-area %ld %ld %ld %ld\nscreen %d %d\n", work.left, work.top, work.right - work.left,
         work.bottom - work.top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return 0;
}

// -- other windows on the desktop ---------------------------------------------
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

// Another program's window over the main window, in front: a plain window of
// its own that covers the main window's place and takes the foreground, in
// the same ways as the probe does.
int Cover() {
  if (!WaitFor(WindowVisible, 60000)) {
    printf("cover: no trivolan window\n");
    return 1;
  }
  RECT place;
  GetWindowRect(MainWindow(), &place);
  InflateRect(&place, 16, 16);
  HWND cover = HelperWindow("TrivolanTestCover", RGB(40, 60, 140), WS_OVERLAPPEDWINDOW, 0, place);
  if (cover == NULL) return 1;
  ShowWindow(cover, SW_SHOW);
  UpdateWindow(cover);
  CoverFront(cover);
  HelperLoop(CoverFront, cover);
  DestroyWindow(cover);
  return 0;
}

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

int Taskbar(int height) {
  if (bar.thread != NULL) return 2;
  if (height <= 0 || height >= GetSystemMetrics(SM_CYSCREEN) / 2) return 2;
  bar.height = height;
  bar.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
  bar.thread = CreateThread(NULL, 0, RunBar, NULL, 0, &bar.threadId);
  if (bar.thread == NULL || WaitForSingleObject(bar.ready, 30000) != WAIT_OBJECT_0) return 1;
  const RECT work = WorkArea(bar.window);
  printf("taskbar: %d pixels high, %s; work area %ld %ld %ld %ld\n", height, bar.how, work.left,
         work.top, work.right - work.left, work.bottom - work.top);
  return work.bottom <= GetSystemMetrics(SM_CYSCREEN) - height ? 0 : 1;
}

// The bar goes with the probe, and the work area comes back.
void EndTaskbar() {
  if (bar.thread == NULL) return;
  PostThreadMessageA(bar.threadId, WM_QUIT, 0, 0);
  WaitForSingleObject(bar.thread, 10000);
  CloseHandle(bar.thread);
  bar.thread = NULL;
}

// The states the wait-NAME MS requests wait for.
struct Awaited {
  const char* command;
  bool (*condition)();
};
const Awaited kAwaited[] = {
    {"wait-window", WindowVisible}, {"wait-gone", WindowGone},     {"wait-menu", MenuOpen},
    {"wait-front", WindowInFront},  {"wait-iconic", WindowIconic},
    {"wait-not-iconic", WindowNotIconic},
};

// One request: the command and its arguments, as on the command line.
int Answer(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* command = argv[1];
  for (const Awaited& awaited : kAwaited) {
    if (strcmp(command, awaited.command) == 0 && argc == 3) {
      return WaitFor(awaited.condition, static_cast<DWORD>(atoi(argv[2]))) ? 0 : 1;
    }
  }
  if (strcmp(command, "wait-box") == 0 && argc == 4) {
    return WaitBox(argv[2], static_cast<DWORD>(atoi(argv[3])));
  }
  if (strcmp(command, "exit-code") == 0 && argc == 3) {
    return ExitCode(static_cast<DWORD>(atoi(argv[2])));
  }
  if (strcmp(command, "front") == 0 && argc == 3) return Front(static_cast<DWORD>(atoi(argv[2])));
  // Keys and clicks go to the window in front: the program's, brought there
  // first where another program's window is in front.
  const bool typing = strcmp(command, "keys") == 0 || strncmp(command, "click-", 6) == 0;
  if (typing && !ProgramToFront()) return 1;
  if (strcmp(command, "keys") == 0 && argc >= 3) return Keys(argc - 2, argv + 2);
  if (strcmp(command, "screen") == 0) return Screen();
  if (strcmp(command, "taskbar") == 0 && argc == 3) return Taskbar(atoi(argv[2]));
  if (strcmp(command, "work-area") == 0) return PrintWorkArea(MainWindow());
  if (strcmp(command, "picture") == 0 && argc == 3 && strcmp(argv[2], "screen") == 0) {
    return Picture(NULL, argv[2]);
  }
  HWND window = MainWindow();
  if (window == NULL) {
    printf("probe: no trivolan window\n");
    return 1;
  }
  if (strcmp(command, "geometry") == 0) return Geometry(window);
  if (strcmp(command, "picture") == 0 && argc == 3) {
    KeepInWorkArea(window);
    return Picture(window, argv[2]);
  }
  if (strcmp(command, "move") == 0 && argc == 4) {
    SetWindowPos(window, NULL, atoi(argv[2]), atoi(argv[3]), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (strcmp(command, "process") == 0) return Process(window);
  if (strcmp(command, "click-menu") == 0) return ClickMenu(window);
  if (strcmp(command, "click-popup") == 0) return ClickPopup();
  if (strcmp(command, "click-box") == 0 && argc == 3) return ClickBox(window, atoi(argv[2]));
  if (strcmp(command, "box-texts") == 0) return BoxTexts(window);
  if (strcmp(command, "watch-exit") == 0) return WatchExit(window);
  if (strcmp(command, "enabled") == 0) {
    printf("%d\n", IsWindowEnabled(window) ? 1 : 0);
    return 0;
  }
  if (strcmp(command, "windows") == 0) {
    Counter count = {GetWindowThreadProcessId(window, NULL), 0};
    EnumWindows(CountThreadWindows, reinterpret_cast<LPARAM>(&count));
    printf("%d\n", count.windows);
    return 0;
  }
  if (strcmp(command, "client-size") == 0 && argc == 4) {
    FitClientSize(window, atoi(argv[2]), atoi(argv[3]));
    return 0;
  }
  if (strcmp(command, "show") == 0 && argc == 3) {
    ShowWindow(window, strcmp(argv[2], "minimize") == 0 ? SW_MINIMIZE : SW_RESTORE);
    return 0;
  }
  if (strcmp(command, "storm") == 0 && argc == 4) {
    return Storm(window, atoi(argv[2]), static_cast<unsigned>(atoi(argv[3])));
  }
  if (strcmp(command, "barrage") == 0 && argc == 4) {
    return Barrage(window, atoi(argv[2]), static_cast<unsigned>(atoi(argv[3])));
  }
  return 2;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Requests read a line at a time; a line is split at spaces and tabs.
int Serve() {
  char line[512];
  while (fgets(line, sizeof line, stdin) != NULL) {
    char* words[16] = {const_cast<char*>("probe")};
    int count = 1;
    for (char* at = line; *at != '\0' && count < 16;) {
      while (Blank(*at)) *at++ = '\0';
      if (*at == '\0') break;
      words[count++] = at;
      while (*at != '\0' && !Blank(*at)) ++at;
    }
    if (count == 1) continue;
    const int code = Answer(count, words);
    printf("probe: %d\n", code);
    fflush(stdout);
  }
  EndTaskbar();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures go out as bytes: no translation of line ends on the way.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 2 && strcmp(argv[1], "serve") == 0) return Serve();
  if (argc == 2 && strcmp(argv[1], "cover") == 0) return Cover();
  return Answer(argc, argv);
}
