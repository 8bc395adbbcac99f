// Keys and clicks as a person at this desktop gives them, with SendInput, and
// bringing a window in front of another program's, in the ways a Windows
// program may.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probe/probe.h"

namespace probe {

// -- in front -----------------------------------------------------------------

namespace {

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
  snprintf(text, size, "a window of class %s, process %lu", name,
           static_cast<unsigned long>(process));
}

HWND frontTarget = NULL;
bool TargetInFront() { return GetForegroundWindow() == frontTarget; }

// Waits a moment for the foreground to reach the target: another thread's
// window turns active once that thread has taken the activation.
bool ReachedFront(HWND target) {
  frontTarget = target;
  return WaitFor(TargetInFront, 1000);
}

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

void AltKey(bool up) {
  INPUT input;
  int count = 0;
  AddKey(&input, count, VK_MENU, up);
  SendInput(1, &input, sizeof input);
}

// The main window's thread in front: the main window, its box or its menu.
bool ProgramInFront(HWND window) {
  return GetWindowThreadProcessId(GetForegroundWindow(), NULL) ==
         GetWindowThreadProcessId(window, NULL);
}

}  // namespace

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

// Where another program's window is in front, the program's key window is
// brought in front of it. Says why not on failure.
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
      if (GetForegroundWindow() == target) return kDone;
      if (BringToFront(target, why, sizeof why)) return kDone;
    }
    if (GetTickCount() - start > timeoutMs) break;
    Sleep(50);
  }
  printf("probe: %s\n", why);
  return kNotSo;
}

// -- keys ---------------------------------------------------------------------

namespace {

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

// One combination such as alt+question, alt+shift+7, Escape or x: the
// modifiers named, and those the layout needs for the character, held while
// its key goes down and up. The key is sent by its scan code alone, as a
// keyboard sends it, so that the layout in force turns it into a character.
// kUsage for a name it does not know, kNotSo where the layout has no key for
// the character or the keys could not be sent.
int TypeCombination(const char* combination) {
  char text[64];
  snprintf(text, sizeof text, "%s", combination);
  WORD modifiers[6];
  int modifierCount = 0;
  char* name = text;
  for (char* plus = strchr(name, '+'); plus != NULL && plus[1] != '\0'; plus = strchr(name, '+')) {
    *plus = '\0';
    if (modifierCount == 3) return kUsage;
    if (lstrcmpiA(name, "alt") == 0) {
      modifiers[modifierCount++] = VK_MENU;
    } else if (lstrcmpiA(name, "shift") == 0) {
      modifiers[modifierCount++] = VK_SHIFT;
    } else if (lstrcmpiA(name, "ctrl") == 0) {
      modifiers[modifierCount++] = VK_CONTROL;
    } else {
      return kUsage;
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
    if (character == 0) return kUsage;
    const SHORT found = VkKeyScanW(character);
    if (found == -1) return kNotSo;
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
  const bool sent =
      SendInput(static_cast<UINT>(count), inputs, sizeof(INPUT)) == static_cast<UINT>(count);
  return sent ? kDone : kNotSo;
}

}  // namespace

int Keys(int count, char** combinations) {
  for (int i = 0; i < count; ++i) {
    const int typed = TypeCombination(combinations[i]);
    if (typed != kDone) {
      printf("probe: cannot type %s\n", combinations[i]);
      return typed;
    }
  }
  return kDone;
}

// -- clicks -------------------------------------------------------------------

namespace {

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

}  // namespace

// The menu bar's first entry, at its left end just above the client area; or
// the first item of the open pop-up menu, near its top. Places on the screen,
// found as a person finds them: menus belong to their own process, and
// another one cannot ask for their items' rectangles under Wine.
int ClickMenu(HWND window) {
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  const POINT entry = {origin.x + 12, origin.y - GetSystemMetrics(SM_CYMENU) / 2 - 1};
  return ClickAt(entry) ? kDone : kNotSo;
}

int ClickPopup() {
  HWND popup = OpenMenu();
  if (popup == NULL) return kNotSo;
  RECT place;
  GetWindowRect(popup, &place);
  const POINT item = {(place.left + place.right) / 2,
                      place.top + 3 + GetSystemMetrics(SM_CYMENU) / 2};
  return ClickAt(item) ? kDone : kNotSo;
}

int ClickBox(HWND window, int id) {
  HWND box = VersionBox(window);
  HWND control = box != NULL ? GetDlgItem(box, id) : NULL;
  if (control == NULL) return kNotSo;
  RECT place;
  GetWindowRect(control, &place);
  return ClickAt(Centre(place)) ? kDone : kNotSo;
}

}  // namespace probe
