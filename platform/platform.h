// The one door through which the shell and the view reach Win32, WGL and
// OpenGL 1.1. Nothing else in the program includes a Windows or OpenGL header;
// beside this one, the sources include only C standard headers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: GL/gl.h needs its WINGDIAPI and APIENTRY.
#include <windows.h>

#include <GL/gl.h>

#include <stdint.h>

// Entry point of WGL_EXT_swap_control's wglSwapIntervalEXT. The WINAPI
// (stdcall) convention is part of the type: calling it as cdecl on 32-bit x86
// would leave the argument on the stack after every call.
typedef BOOL(WINAPI* PFNWGLSWAPINTERVALEXTPROC)(int interval);
