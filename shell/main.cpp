// Program entry and the message loop that keeps the picture moving.
#include "platform/platform.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/resource_ids.h"
#include "view/scene.h"

namespace {

// What WinMain returns when the main window could not be made: the start
// failed, and nothing is shown or written about it.
const int kStartFailed = 1;

}  // namespace

// The loop never waits: it handles whatever is queued, and whenever the queue
// is empty it asks for the next frame. While the window can be drawn (there is
// a context and neither client dimension is 0), each frame's buffer swap paces
// it; otherwise it asks for no frames and keeps polling the queue: a busy loop,
// by design.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  LoadStringA(instance, STR_WINDOW_TITLE, appState.windowTitle, kTextBufferSize);
  LoadStringA(instance, STR_WINDOW_CLASS, appState.windowClassName, kTextBufferSize);
  RegisterMainWindowClass(instance);
  if (!CreateMainWindow(instance, showCommand)) {
    return kStartFailed;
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
