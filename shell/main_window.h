// The main window: its class, its creation at the client size of
// main_window_class.h, its window procedure and the version box's dialog procedure.
#pragma once

#include "platform/platform.h"

void RegisterMainWindowClass(HINSTANCE instance);

// Creates, sizes, shows and updates the main window; false if it could not be
// created.
bool CreateMainWindow(HINSTANCE instance, int showCommand);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

INT_PTR CALLBACK VersionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
