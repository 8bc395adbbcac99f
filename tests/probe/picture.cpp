// Pictures of the main window's client area or of the whole screen, as GDI
// reads them from the screen.
#include <stdio.h>
#include <stdlib.h>

#include "probe/probe.h"

namespace probe {

// The screen as GDI reads it, from the screen's own device context: what a
// person sees, the OpenGL picture of another process included. A line
// "picture W H BITS X Y BYTES" (BITS the screen's bits per pixel, X Y where
// the picture starts on the screen), then the rows, top first, three bytes a
// pixel (red, green, blue), with no padding.
int Picture(HWND window) {
  int x = 0;
  int y = 0;
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  if (window != NULL) {
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    x = origin.x;
    y = origin.y;
    width = client.right;
    height = client.bottom;
  }
  if (width <= 0 || height <= 0) return kNotSo;
  HDC screen = GetDC(NULL);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  BITMAPINFO format;
  ZeroMemory(&format, sizeof format);
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* pixels = NULL;
  HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &pixels, NULL, 0);
  if (bitmap == NULL) {
    ReleaseDC(NULL, screen);
    return kNotSo;
  }
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ before = SelectObject(memory, bitmap);
  const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
  GdiFlush();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  unsigned char* rgb = static_cast<unsigned char*>(malloc(count * 3));
  const bool sent = copied && rgb != NULL;
  if (sent) {
    // A 32-bit DIB holds blue, green, red and a spare byte a pixel.
    const unsigned char* bgrx = static_cast<const unsigned char*>(pixels);
    for (size_t i = 0; i < count; ++i) {
      rgb[3 * i] = bgrx[4 * i + 2];
      rgb[3 * i + 1] = bgrx[4 * i + 1];
      rgb[3 * i + 2] = bgrx[4 * i];
    }
    printf("picture %d %d %d %d %d %lu\n", width, height, bits, x, y,
           static_cast<unsigned long>(count * 3));
    fwrite(rgb, 1, count * 3, stdout);
  }
  free(rgb);
  SelectObject(memory, before);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(NULL, screen);
  return sent ? kDone : kNotSo;
}

}  // namespace probe
