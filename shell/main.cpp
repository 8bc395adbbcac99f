// Program entry and the message loop that keeps the picture moving.
#include "platform/platform.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/resource_ids.h"
#include "view/scene.h"

// The loop never waits: it handles whatever is queued, and whenever the queue
// is empty it asks for the next frame. The buffer swap paces it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  LoadStringA(instance, STR_WINDOW_TITLE, appState.windowTitle, kTextBufferSize);
  LoadStringA(instance, STR_WINDOW_CLASS, appState.windowClassName, kTextBufferSize);
  RegisterMainWindowClass(instance);
  if (!CreateMainWindow(instance, showCommand)) {
    return 0;
  }
  HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(RES_MAIN_ACCELERATORS));
  MSG msg;
  for (;;) {
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE) == TRUE) {
      if (GetMessageA(&msg, NULL, 0, 0) == 0) {
        return static_cast<int>(msg.wParam);
      }
      if (TranslateAcceleratorA(msg.hwnd, accelerators, &msg) == 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (IsDrawable(appState)) {
      RequestRedraw(appState.mainWindow);
    }
  }
}
