// A DLL of the tests' own whose hook refuses every top-level window that one
// thread tries to make, so that a program's start can be made to fail.
#pragma once

#include "platform/platform.h"

#ifdef REFUSE_WINDOWS_DLL
#define REFUSE_WINDOWS_API extern "C" __declspec(dllexport)
#else
#define REFUSE_WINDOWS_API extern "C" __declspec(dllimport)
#endif

// Hooks the thread (of any process on the desktop) so that each top-level
// window it creates is refused: CreateWindowEx gives NULL. Child windows, owned
// windows and message-only windows are let through, and no other thread is
// touched. Returns the hook for UnhookWindowsHookEx, or NULL.
REFUSE_WINDOWS_API HHOOK RefuseTopLevelWindows(DWORD thread);
