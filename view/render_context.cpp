// Pixel format, context creation and the swap interval.
#include "view/render_context.h"

namespace {

PIXELFORMATDESCRIPTOR RequestedPixelFormat() {
  PIXELFORMATDESCRIPTOR descriptor;
  ZeroMemory(&descriptor, sizeof descriptor);
  descriptor.nSize = sizeof descriptor;
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 24;
  descriptor.cDepthBits = 24;
  descriptor.iLayerType = PFD_MAIN_PLANE;
  return descriptor;
}

// Swaps wait for one vertical retrace, if the driver can do that. The entry
// point belongs to the context current now and is not kept.
void RequestSwapInterval() {
  // wglGetProcAddress hands out every entry point as a PROC; the detour
  // through void(*)(void) tells the compiler the cast to the real type is meant.
  const PROC entry = wglGetProcAddress("wglSwapIntervalEXT");
  PFNWGLSWAPINTERVALEXTPROC swapInterval =
      reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(reinterpret_cast<void (*)(void)>(entry));
  if (swapInterval != NULL) {
    swapInterval(1);
  }
}

}  // namespace

HGLRC CreateRenderContext(HWND window) {
  const PIXELFORMATDESCRIPTOR descriptor = RequestedPixelFormat();
  HDC dc = GetDC(window);
  const int format = ChoosePixelFormat(dc, &descriptor);
  SetPixelFormat(dc, format, &descriptor);
  HGLRC context = wglCreateContext(dc);
  wglMakeCurrent(dc, context);
  RequestSwapInterval();
  wglMakeCurrent(NULL, NULL);
  ReleaseDC(window, dc);
  return context;
}

BOOL DeleteRenderContext(HGLRC context) { return wglDeleteContext(context); }
