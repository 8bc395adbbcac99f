// The main window's class name, which finds it, and the size of its client
// area when it opens: shared by the program, its resource script, its tests
// and its tools. Plain macros, so that the resource script can read them too.
#pragma once

#define MAIN_WINDOW_CLASS "TRIVOLAN"
#define MAIN_WINDOW_CLIENT_WIDTH 640
#define MAIN_WINDOW_CLIENT_HEIGHT 480
