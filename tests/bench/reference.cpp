// The least program that makes the platform calls trivolan makes per frame:
// the same never-waiting loop and invalidation, the same paint with its
// context switches, one clear, one turning triangle and the swap. No menu,
// no resources, no state of its own beyond the window and the context. The
// benchmark measures trivolan against it.
#include <math.h>

#include "platform/platform.h"
#include "shell/main_window_class.h"

namespace {

// Made in WM_CREATE, made current for each WM_PAINT and deleted in WM_DESTROY.
HGLRC context = NULL;

LRESULT CALLBACK ReferenceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      PIXELFORMATDESCRIPTOR descriptor;
      ZeroMemory(&descriptor, sizeof descriptor);
      descriptor.nSize = sizeof descriptor;
      descriptor.nVersion = 1;
      descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
      descriptor.cColorBits = 24;
      descriptor.cDepthBits = 24;
      HDC dc = GetDC(window);
      // The pixel format must be set before wglCreateContext, which makes a context to match it.
      // PFD_DOUBLEBUFFER above asks for the back buffer that SwapBuffers shows.
      SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor);
      context = wglCreateContext(dc);
      wglMakeCurrent(dc, context);
      // Viewport and projection are set once and stay in the context; there is no WM_SIZE case, so
      // they keep the opening size.
      glViewport(0, 0, MAIN_WINDOW_CLIENT_WIDTH, MAIN_WINDOW_CLIENT_HEIGHT);
      glMatrixMode(GL_PROJECTION);
      // The cast avoids an integer division, which would give 1 instead of 1.333. With it one unit
      // is 240 pixels both ways: 640 / 2.667 across and 480 / 2 down.
      const double aspect =
          static_cast<double>(MAIN_WINDOW_CLIENT_WIDTH) / MAIN_WINDOW_CLIENT_HEIGHT;
      glOrtho(-aspect, aspect, -1.0, 1.0, -1.0, 1.0);
      // Left as the current matrix mode, so that the rotation in WM_PAINT acts on the model and
      // not on the projection.
      glMatrixMode(GL_MODELVIEW);
      glClearColor(0.8f, 0.8f, 0.8f, 0.0f);
      wglMakeCurrent(NULL, NULL);
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      wglMakeCurrent(dc, context);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
      // The angle below is absolute; without the push and pop each frame's rotation would add to
      // the last.
      glPushMatrix();
      // 0.072 degrees per millisecond is one turn in 5000 ms, so 1250 ms turn it by 90 degrees.
      // The remainder is taken in double, since a float of a large tick count would lose the small
      // steps.
      glRotatef(static_cast<float>(fmod(GetTickCount() * 0.072, 360.0)), 0.0f, 0.0f, 1.0f);
      glBegin(GL_TRIANGLES);
      // An equilateral triangle of side 1.2 centred on the origin: the heights -0.3464, -0.3464
      // and 0.6928 add up to 0. It therefore turns about its own centre.
      glVertex3f(-0.6f, -0.34641016f, 0.0f);
      glVertex3f(0.6f, -0.34641016f, 0.0f);
      glVertex3f(0.0f, 0.69282031f, 0.0f);
      glEnd();
      glPopMatrix();
      // Must come before the context is released, after which wglGetCurrentDC would return NULL.
      SwapBuffers(wglGetCurrentDC());
      wglMakeCurrent(NULL, NULL);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      return 1;
    }
    case WM_DESTROY: {
      wglDeleteContext(context);
      PostQuitMessage(0);
      return 0;
    }
    default: {
      return DefWindowProcA(window, message, wParam, lParam);
    }
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  WNDCLASSEXA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = ReferenceProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
  windowClass.lpszClassName = MAIN_WINDOW_CLASS;  // so the probe finds it too
  RegisterClassExA(&windowClass);
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  RECT frame = {0, 0, MAIN_WINDOW_CLIENT_WIDTH, MAIN_WINDOW_CLIENT_HEIGHT};
  // The outer size is worked out before creation, with FALSE because this window has no menu.
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, "reference", style, CW_USEDEFAULT, 0,
                                frame.right - frame.left, frame.bottom - frame.top, NULL, NULL,
                                instance, NULL);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  MSG msg;
  for (;;) {
    // The peek leaves the message queued for GetMessageA, which removes it and returns 0 for
    // WM_QUIT.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&msg, NULL, 0, 0) == 0) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Marks the whole client area for painting, so the next peek finds a WM_PAINT once no other
    // message is waiting. FALSE asks for no erasing.
    InvalidateRect(window, NULL, FALSE);
  }
}
