// The scene: projection, clear colour, the turning triangle and the swap.
#include "view/scene.h"

#include <math.h>

namespace {

// sqrt(3) rounded to single precision; each y is that value times the single
// precision 0.2 or 0.4, multiplied in double and rounded once. The base's y is
// then exactly minus half the apex's, which puts the centroid at the origin.
const float kRoot3 = static_cast<float>(sqrt(3.0));
const float kBaseY = -static_cast<float>(static_cast<double>(0.2f) * kRoot3);
const float kApexY = static_cast<float>(static_cast<double>(0.4f) * kRoot3);
const float kHalfSide = 0.6f;

const double kDegreesPerTurn = 360.0;

}  // namespace

void InitScene(uint32_t width, uint32_t height) {
  ResizeScene(width, height);
  glClearColor(0.8f, 0.8f, 0.8f, 0.0f);
}

void ResizeScene(uint32_t width, uint32_t height) {
  // A minimised or collapsed client area has no shape to keep; the next
  // non-zero size loads a fresh projection.
  if (width == 0 || height == 0) {
    return;
  }
  const double aspect = static_cast<double>(width) / static_cast<double>(height);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-aspect, aspect, -1.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

float SceneAngle(int64_t elapsedMs) {
  // One turn per five seconds: times 360, then over 1000 and over 5, in that
  // order. Reducing in double before the one rounding to float keeps the
  // 0.072 degree step of a millisecond however long the program runs.
  const double degrees = static_cast<double>(elapsedMs) * kDegreesPerTurn / 1000.0 / 5.0;
  return static_cast<float>(fmod(degrees, kDegreesPerTurn));
}

void DrawFrame(int64_t elapsedMs) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
  glPushMatrix();
  glRotatef(SceneAngle(elapsedMs), 0.0f, 0.0f, 1.0f);
  glBegin(GL_TRIANGLES);
  glVertex3f(-kHalfSide, kBaseY, 0.0f);
  glVertex3f(kHalfSide, kBaseY, 0.0f);
  glVertex3f(0.0f, kApexY, 0.0f);
  glEnd();
  glPopMatrix();
}

void DrawScene(HWND, uint32_t, uint32_t, int64_t elapsedMs) {
  DrawFrame(elapsedMs);
  SwapBuffers(wglGetCurrentDC());
}

void RequestRedraw(HWND window) { InvalidateRect(window, NULL, FALSE); }
