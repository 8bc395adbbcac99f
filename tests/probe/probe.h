// What the probe's files give one another. Each file holds one concern:
//   probe.cpp           the table of requests, the usage it writes, main
//   program.cpp         the program the requests are about, and its main
//                       window, found by its process
//   find_main_window.h  a main window found by its process, which the
//                       failed-start helper shares
//   window.cpp          the main window and its box: their states, places,
//                       sizes and process
//   input.cpp           keys and clicks with SendInput, and bringing a window
//                       in front of another program's
//   picture.cpp         pictures of the client area or the screen
//   box_texts.cpp       the version box's texts measured in its font
//   stress.cpp          the storm of resizes and the barrage of messages
//   helper_windows.cpp  windows of other programs: the cover and the taskbar
//   title.cpp           the main window's title
//   wine_desktop.cpp    Wine's desktop, up before any window is made
#pragma once

#include <stddef.h>

#include "platform/platform.h"

namespace probe {

// A request's exit code, the N of its answer's line "probe: N"; what each
// means is in kOutcomes (probe.cpp), which the usage prints.
enum Outcome { kDone = 0, kNotSo = 1, kUsage = 2, kOutOfTurn = 3 };

// -- program.cpp
// The program's main window: of the process started or named; without one,
// the one trivolan window on the desktop.
HWND MainWindow();
// Starts PROGRAM (words[0]) with its standard output and error in the file
// words[1] and the arguments after those, and makes it the program.
int Start(int count, char** words);
// Makes the running process ID the program.
int Adopt(DWORD id);
int Ended(DWORD timeoutMs);
int Terminate();

// -- window.cpp
// The main window's version box, when one is shown.
HWND VersionBox(HWND owner);
// Checks CONDITION until it holds (true) or TIMEOUT_MS have passed (false).
bool WaitFor(bool (*condition)(), DWORD timeoutMs);
bool WindowVisible();
bool WindowGone();
bool WindowInFront();
bool WindowIconic();
bool WindowNotIconic();
// The program's open pop-up menu, or NULL.
HWND OpenMenu();
bool MenuOpen();
int WaitBox(bool open, DWORD timeoutMs);
// A text of the desktop's, as a line of UTF-8.
void PrintUtf8(const wchar_t* text);
int Geometry(HWND window);
RECT WorkArea(HWND window);
int PrintWorkArea(HWND window);
int SetWorkArea(int left, int top, int width, int height);
void KeepInWorkArea(HWND window);
void SetClientSize(HWND window, int width, int height);
int CountWindows(HWND window);
int WatchExit(HWND window);
int ExitCode(DWORD timeoutMs);
int Process(HWND window);
int Screen();

// -- input.cpp
// Brings the target in front; says in WHY why not when Windows refuses.
bool BringToFront(HWND target, char* why, size_t size);
// Before keys or clicks: the program's window in front of another program's.
bool ProgramToFront();
int Front(DWORD timeoutMs);
int Keys(int count, char** combinations);
int ClickMenu(HWND window);
int ClickPopup();
int ClickBox(HWND window, int id);

// -- picture.cpp
// The client area of WINDOW, or the whole screen for NULL.
int Picture(HWND window);

// -- box_texts.cpp
int BoxTexts(HWND window);

// -- stress.cpp
int Storm(HWND window, int count, unsigned seed);
int Barrage(HWND window, int count, unsigned seed);

// -- helper_windows.cpp
int Cover(DWORD program);
int Taskbar(int height);
void EndTaskbar();

// -- title.cpp
int Title(HWND window);
// -- wine_desktop.cpp
void StartWineDesktop();

}  // namespace probe
