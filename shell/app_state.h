// The process-wide state: one record, touched only by the main thread.
#pragma once

#include "platform/platform.h"
#include "shell/main_window_class.h"
#include "view/frame_clock.h"

enum { kTextBufferSize = 100 };

struct AppState {
  HINSTANCE instance;
  HWND mainWindow;
  char windowTitle[kTextBufferSize];
  char windowClassName[kTextBufferSize];
  uint32_t clientWidth;
  uint32_t clientHeight;
  HGLRC renderContext;
  FrameClock frameClock;
};

// The state at process start: no window, the main window's client size, no
// context and a clock waiting for its first frame.
constexpr AppState kInitialAppState = {
    NULL, NULL, "", "", MAIN_WINDOW_CLIENT_WIDTH, MAIN_WINDOW_CLIENT_HEIGHT, NULL, NewFrameClock()};

extern AppState appState;

// A frame can be drawn: there is a context and neither dimension is zero.
bool IsDrawable(const AppState& state);
