// The hook behind RefuseTopLevelWindows. The system loads this DLL into the
// hooked thread's process and calls the procedure there.
#define REFUSE_WINDOWS_DLL
#include "start/refuse_windows.h"

// The linker's symbol for this DLL's own image: its module handle, without a
// DllMain (the clang-cl build's runtime has no start-up code for DLLs).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

LRESULT CALLBACK RefuseTopLevel(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA* creation = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    if ((creation->style & WS_CHILD) == 0 && creation->hwndParent == NULL) {
      return 1;  // non-zero: the window is destroyed before it gets any message
    }
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}

}  // namespace

HHOOK RefuseTopLevelWindows(DWORD thread) {
  return SetWindowsHookExA(WH_CBT, RefuseTopLevel, reinterpret_cast<HINSTANCE>(&__ImageBase),
                           thread);
}
