// Windows of the tests' own, and what an OpenGL context drew into them.
#pragma once

#include <vector>

#include "platform/platform.h"

// A visible top-level window with the given client size and no menu.
HWND CreateTestWindow(int clientWidth, int clientHeight);

// Handles whatever is queued for this thread, without waiting.
void PumpMessages();

// The yellow part of a picture, in pixels with y growing upwards.
struct YellowShape {
  int pixels;      // how many pixels are pure yellow
  double centreX;  // their centroid
  double centreY;
  double vertexDegrees;          // direction of a corner from the centroid, counter-
                                 // clockwise from +x; a turn by 120 degrees gives the
                                 // same picture, so this is in [0, 120)
  int left, right, bottom, top;  // bounding box, inclusive
};

struct Picture {
  int width;
  int height;
  std::vector<unsigned char> rgb;  // bottom row first, as OpenGL reads it

  const unsigned char* At(int x, int y) const {
    return &rgb[static_cast<size_t>(3 * (y * width + x))];
  }
};

// The current context's back buffer.
Picture ReadBackBuffer(int width, int height);

YellowShape FindYellow(const Picture& picture);

// The smallest difference between two corner directions, in degrees, where
// directions 120 degrees apart are the same.
double AngleBetween(double a, double b);
