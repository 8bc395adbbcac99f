// The main window's OpenGL rendering context: created with the window,
// deleted with it.
#pragma once

#include "platform/platform.h"

// Asks for a double-buffered RGBA pixel format with 24 colour and 24 depth
// bits and gives the window the format the system finds nearest to that,
// which may have other bit counts; creates a context for it and asks for
// swaps synchronised to the display where the driver offers that. Returns the context or null; either
// way no context is current afterwards.
HGLRC CreateRenderContext(HWND window);

// Deletes a context that is not current; a null handle is harmless.
BOOL DeleteRenderContext(HGLRC context);
