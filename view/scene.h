// What the window shows: an aspect-correct orthographic view of a yellow
// equilateral triangle turning once every five seconds on light grey.
// All but RequestRedraw expect a rendering context to be current.
#pragma once

#include "platform/platform.h"

// Sets the viewport and projection for the client size and the clear colour.
void InitScene(uint32_t width, uint32_t height);

// Sets the viewport and a projection whose height spans -1..1 and whose width
// follows the aspect ratio. A zero dimension leaves both as they are.
void ResizeScene(uint32_t width, uint32_t height);

// The triangle's angle in degrees, counter-clockwise, after elapsedMs: 72
// degrees a second, reduced to one turn so that it keeps its precision.
float SceneAngle(int64_t elapsedMs);

// Clears the back buffer and draws the triangle at the angle for elapsedMs.
void DrawFrame(int64_t elapsedMs);

// Draws the frame for elapsedMs and presents it. The window and size are
// accepted for the caller's convenience; the projection already holds the size.
void DrawScene(HWND window, uint32_t width, uint32_t height, int64_t elapsedMs);

// Marks the whole client area for painting, without erasing it.
void RequestRedraw(HWND window);
