// The open version box's texts measured in its font, beside its controls'
// sizes, for the checks of its layout at every DPI.
#include <stdio.h>

#include "probe/probe.h"
#include "shell/resource_ids.h"

namespace probe {

namespace {

INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The em height (cell height without internal leading) of the box's face at
// the given pixel height.
long FontEm(HDC dc, HWND box, int pixels) {
  LOGFONTW face;
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)), sizeof face, &face);
  face.lfHeight = -pixels;
  HFONT font = CreateFontIndirectW(&face);
  HGDIOBJ before = SelectObject(dc, font);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, before);
  DeleteObject(font);
  return metrics.tmHeight - metrics.tmInternalLeading;
}

}  // namespace

// A font belongs to the process that made it, so the box's own font cannot be
// selected here. The probe makes a hidden box of its own from the same
// template, read out of the running trivolan.exe, which the same dialog code
// lays out with a font made the same way at the same DPI; each text of the
// open box is measured in the font of the hidden box's control in its place.
// Prints "dpi N", "box W H" (the open box's client area), "font EM" (the em
// height of the box's font: its cell height without internal leading),
// "font-here EM" and "font-at-96 EM" (see below) and a
// line "control W H copy W H text W H" and the text for each control with
// one but an icon: the open box's control, the hidden box's, and the text's
// extent.
int BoxTexts(HWND window) {
  HWND box = VersionBox(window);
  if (box == NULL) return kNotSo;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == NULL) return kNotSo;
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  const BOOL named = QueryFullProcessImageNameW(process, 0, path, &length);
  CloseHandle(process);
  if (!named) return kNotSo;
  HMODULE image = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (image == NULL) return kNotSo;
  HWND copy =
      CreateDialogParamW(image, MAKEINTRESOURCEW(RES_VERSION_DIALOG), NULL, QuietDialogProc, 0);
  if (copy == NULL) {
    FreeLibrary(image);
    return kNotSo;
  }
  HDC screen = GetDC(NULL);
  printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(NULL, screen);
  RECT client;
  GetClientRect(box, &client);
  printf("box %ld %ld\n", client.right, client.bottom);
  HDC dc = GetDC(copy);
  HGDIOBJ before =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(copy, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  printf("font %ld\n", metrics.tmHeight - metrics.tmInternalLeading);
  // What the system makes of the template's font at this DPI and at 96 DPI:
  // the point size turned into pixels by MulDiv, as a dialog does, and the
  // font the system then gives for that height.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  printf("font-here %ld\nfont-at-96 %ld\n", FontEm(dc, copy, MulDiv(8, dpi, 72)),
         FontEm(dc, copy, MulDiv(8, 96, 72)));
  for (HWND control = GetWindow(box, GW_CHILD), mine = GetWindow(copy, GW_CHILD);
       control != NULL && mine != NULL;
       control = GetWindow(control, GW_HWNDNEXT), mine = GetWindow(mine, GW_HWNDNEXT)) {
    // An icon's text is the number of its resource, not words to show.
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    char kind[16];
    GetClassNameA(control, kind, sizeof kind);
    if (lstrcmpiA(kind, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) continue;
    wchar_t text[256];
    const int characters = GetWindowTextW(control, text, 256);
    if (characters == 0) continue;
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(mine, WM_GETFONT, 0, 0)));
    SIZE extent = {0, 0};
    GetTextExtentPoint32W(dc, text, characters, &extent);
    RECT real;
    RECT laidOut;
    GetClientRect(control, &real);
    GetClientRect(mine, &laidOut);
    printf("control %ld %ld copy %ld %ld text %ld %ld ", real.right, real.bottom, laidOut.right,
           laidOut.bottom, extent.cx, extent.cy);
    PrintUtf8(text);
  }
  SelectObject(dc, before);
  ReleaseDC(copy, dc);
  DestroyWindow(copy);
  FreeLibrary(image);
  return kDone;
}

}  // namespace probe
