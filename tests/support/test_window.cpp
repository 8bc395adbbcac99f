// Test windows and the read-back of what was drawn into them.
#include "support/test_window.h"

#include <math.h>

namespace {

// Gives tests a real window to draw into and turns what OpenGL drew there into numbers they can
// compare. CreateTestWindow registers the window class on first use, shows the window and drains
// the queue before handing it over. ReadBackBuffer needs the drawing context current and must come
// before any swap, which would leave the back buffer undefined. FindYellow then measures the copy
// alone, without OpenGL.
const char kClassName[] = "TrivolanTestWindow";

void RegisterTestClass() {
  static bool registered = false;
  if (registered) {
    return;
  }
  WNDCLASSEXA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  RegisterClassExA(&windowClass);
  registered = true;
}

}  // namespace

HWND CreateTestWindow(int clientWidth, int clientHeight) {
  RegisterTestClass();
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  RECT frame = {0, 0, clientWidth, clientHeight};
  // Grows the client rectangle by the borders and caption; left and top go negative, so the
  // differences below give the outer size.
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowExA(0, kClassName, "test", style, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, NULL, NULL, GetModuleHandleA(NULL), NULL);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  PumpMessages();
  return window;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

Picture ReadBackBuffer(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(3 * width * height));
  glFinish();
  glReadBuffer(GL_BACK);
  // Rows are packed without padding to match Picture::At. The default alignment of 4 would stretch
  // a 150 pixel row from 450 to 452 bytes and overrun the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
  return picture;
}

YellowShape FindYellow(const Picture& picture) {
  // The box starts inside out, so the first yellow pixel sets all four sides; without one it is
  // returned that way.
  YellowShape shape = {0, 0.0, 0.0, 0.0, picture.width, -1, picture.height, -1};
  double sumX = 0.0;
  double sumY = 0.0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 0) {
        ++shape.pixels;
        sumX += x;
        sumY += y;
        shape.left = x < shape.left ? x : shape.left;
        shape.right = x > shape.right ? x : shape.right;
        shape.bottom = y < shape.bottom ? y : shape.bottom;
        shape.top = y > shape.top ? y : shape.top;
      }
    }
  }
  if (shape.pixels == 0) {
    return shape;
  }
  shape.centreX = sumX / shape.pixels;
  shape.centreY = sumY / shape.pixels;
  // The sum of (dx + i dy)^3 over the shape points along three times the
  // direction of its corners: their pixels lie farthest out and weigh most.
  double real = 0.0;
  double imaginary = 0.0;
  for (int y = shape.bottom; y <= shape.top; ++y) {
    for (int x = shape.left; x <= shape.right; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 0) {
        const double dx = x - shape.centreX;
        const double dy = y - shape.centreY;
        real += dx * dx * dx - 3.0 * dx * dy * dy;
        imaginary += 3.0 * dx * dx * dy - dy * dy * dy;
      }
    }
  }
  // The sum's angle is three times the corner's, so 60 / pi converts and divides by three. Apex
  // up: 270 degrees reads as -90, gives -30, and adding 120 makes 90.
  shape.vertexDegrees = fmod(atan2(imaginary, real) * 60.0 / acos(-1.0) + 120.0, 120.0);
  return shape;
}

double AngleBetween(double a, double b) {
  // Directions wrap at 120: 119 and 1 differ by 118, which counts as 2.
  const double difference = fmod(fabs(a - b), 120.0);
  return difference > 60.0 ? 120.0 - difference : difference;
}
