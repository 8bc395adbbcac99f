// Main window class, creation, window procedure and the version box.
#include "shell/main_window.h"

#include "shell/app_state.h"
#include "shell/main_window_class.h"
#include "shell/resource_ids.h"
#include "view/render_context.h"
#include "view/scene.h"

namespace {

// LONG is the type of RECT's members, so these go into the frame rectangle below without a
// narrowing conversion.
const LONG kClientWidth = MAIN_WINDOW_CLIENT_WIDTH;
const LONG kClientHeight = MAIN_WINDOW_CLIENT_HEIGHT;

// Sets the window's outer size, larger or smaller, so that its client area is
// exactly kClientWidth by kClientHeight, keeping the position the system chose and allowing for the
// real style and menu.
void FitClientArea(HWND window) {
  const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  RECT placed;
  GetWindowRect(window, &placed);
  const BOOL hasMenu = GetMenu(window) != NULL;
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  // The rectangle grows outwards from the client area at 0,0, so left and top turn negative and
  // the outer size is a difference. With borders of 8 pixels, for example, left is -8 and right is
  // 648, giving a width of 656.
  AdjustWindowRect(&frame, style, hasMenu);
  // SWP_NOZORDER makes the system ignore HWND_NOTOPMOST. If the size changes, WM_SIZE arrives
  // before this call returns, so OnSize has already stored the new client size.
  SetWindowPos(window, HWND_NOTOPMOST, placed.left, placed.top, frame.right - frame.left,
               frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs inside CreateWindowExA, while appState.mainWindow is still NULL, so it must work with its
// own window argument. GetClientRect gives 0 for left and top, which makes right and bottom the
// width and height. Returning 0 lets the creation go on; -1 would cancel it.
LRESULT OnCreate(HWND window) {
  appState.renderContext = CreateRenderContext(window);
  RECT client;
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  wglMakeCurrent(dc, appState.renderContext);
  InitScene(static_cast<uint32_t>(client.right), static_cast<uint32_t>(client.bottom));
  wglMakeCurrent(NULL, NULL);
  ReleaseDC(window, dc);
  return 0;
}

// Clearing the handle makes OnSize return early and IsDrawable answer false for whatever message
// still arrives. The posted WM_QUIT makes GetMessageA return 0 in WinMain, which ends the program
// with code 0.
LRESULT OnDestroy() {
  DeleteRenderContext(appState.renderContext);
  appState.renderContext = NULL;
  PostQuitMessage(0);
  return 0;
}

LRESULT OnSize(HWND window, LPARAM lParam) {
  if (appState.renderContext == NULL) {
    return 0;
  }
  // The low word is the width and the high word the height: 0x01E00280 gives 640 and 480.
  // Minimising sends 0 for both, which stops WinMain's redraw requests until a later WM_SIZE
  // brings a real size.
  appState.clientWidth = LOWORD(lParam);
  appState.clientHeight = HIWORD(lParam);
  HDC dc = GetDC(window);
  wglMakeCurrent(dc, appState.renderContext);
  ResizeScene(appState.clientWidth, appState.clientHeight);
  wglMakeCurrent(NULL, NULL);
  ReleaseDC(window, dc);
  return 0;
}

// BeginPaint and EndPaint run even when nothing can be drawn, because they validate the window.
// Without them Windows would go on producing WM_PAINT and WinMain's queue would never run empty.
LRESULT OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (IsDrawable(appState)) {
    // Read only for a frame that will be drawn; other paints leave the clock alone.
    const int64_t elapsed = FrameClockElapsed(appState.frameClock);
    wglMakeCurrent(dc, appState.renderContext);
    DrawScene(appState.mainWindow, appState.clientWidth, appState.clientHeight, elapsed);
    wglMakeCurrent(NULL, NULL);
  }
  EndPaint(window, &paint);
  return 0;
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case CMD_VERSION_INFO: {
      // The box is modal and runs its own message loop, so WinMain's loop asks for no frames until
      // it closes.
      DialogBoxParamA(appState.instance, MAKEINTRESOURCEA(RES_VERSION_DIALOG), window,
                      VersionDialogProc, 0);
      return 0;
    }
    case CMD_EXIT: {
      // Sends WM_DESTROY before it returns, so OnDestroy does the cleanup and posts the quit
      // message.
      DestroyWindow(window);
      return 0;
    }
    default: {
      return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
    }
  }
}

}  // namespace

// Needs appState.windowClassName to be loaded already, as WinMain does, and must come before
// CreateMainWindow, which creates the window by that name.
void RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(RES_APP_ICON));
  windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
  // Win32 takes a system colour index plus one in place of a brush, so that index 0 differs from
  // no brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = MAKEINTRESOURCEA(RES_MAIN_MENU);
  windowClass.lpszClassName = appState.windowClassName;
  windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(RES_SMALL_ICON));
  RegisterClassExA(&windowClass);
}

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
  appState.instance = instance;
  appState.mainWindow =
      CreateWindowExA(0, appState.windowClassName, appState.windowTitle,
                      WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, CW_USEDEFAULT, 0,
                      CW_USEDEFAULT, 0, NULL, NULL, instance, NULL);
  if (appState.mainWindow == NULL) {
    return false;
  }
  // Fitted while still hidden, so the window first appears at its final size.
  FitClientArea(appState.mainWindow);
  ShowWindow(appState.mainWindow, showCommand);
  // Sends the pending WM_PAINT straight to the window procedure, so the first paint happens before
  // WinMain's loop starts. By now appState.mainWindow is set, which OnPaint passes to DrawScene.
  UpdateWindow(appState.mainWindow);
  return true;
}

// Each message is one short sequence of platform calls; the context is made
// current only inside WM_CREATE, WM_SIZE and WM_PAINT and released before
// they return.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      return OnCreate(window);
    }
    case WM_DESTROY: {
      return OnDestroy();
    }
    case WM_SIZE: {
      return OnSize(window, lParam);
    }
    case WM_PAINT: {
      return OnPaint(window);
    }
    case WM_ERASEBKGND: {
      // The picture covers the whole client area; erasing would only flicker.
      return 1;
    }
    case WM_COMMAND: {
      return OnCommand(window, wParam, lParam);
    }
    default: {
      return DefWindowProcA(window, message, wParam, lParam);
    }
  }
}

// Dialog procedure of the version box: OK, Enter, Escape and the close box end it
INT_PTR CALLBACK VersionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      // TRUE lets the system give the keyboard focus to the box's first suitable control.
      return TRUE;
    }
    case WM_COMMAND: {
      const WORD command = LOWORD(wParam);
      if (command == IDOK || command == IDCANCEL) {
        EndDialog(dialog, command);
        return TRUE;
      }
      return FALSE;
    }
    default: {
      // FALSE leaves the message to the system's own dialog handling; a dialog procedure must not
      // call DefWindowProcA itself.
      return FALSE;
    }
  }
}
