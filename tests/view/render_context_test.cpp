// The rendering context on a real window: its pixel format, that nothing is
// left current, and the swap interval.
#include "view/render_context.h"

#include <gtest/gtest.h>

#include "support/test_window.h"

namespace {

// Checks the creation and deletion of rendering contexts against the real driver, with a fresh
// window for each test. Creation leaves nothing current, so a test that needs the context makes it
// current on a DC of its own and then asks Windows or WGL what was set. TearDown clears the
// current context before destroying the window, even when a failed assertion ended the test early.
typedef int(WINAPI* GetSwapIntervalProc)(void);

template <typename Function>
Function Entry(const char* name) {
  // The lookup works only while a context is current; otherwise it gives null, as it does for a
  // name the driver lacks.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(wglGetProcAddress(name)));
}

class RenderContextTest : public ::testing::Test {
 protected:
  void SetUp() override { window_ = CreateTestWindow(160, 120); }
  void TearDown() override {
    wglMakeCurrent(NULL, NULL);
    DestroyWindow(window_);
    PumpMessages();
  }
  HWND window_ = NULL;
};

TEST_F(RenderContextTest, SetsADoubleBufferedRgbaFormat) {
  HGLRC context = CreateRenderContext(window_);
  ASSERT_NE(context, nullptr);
  HDC dc = GetDC(window_);
  const int format = GetPixelFormat(dc);
  ASSERT_GT(format, 0);
  PIXELFORMATDESCRIPTOR described;
  ASSERT_GT(DescribePixelFormat(dc, format, sizeof described, &described), 0);
  const DWORD required = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  // Masked, because a driver may set further flags; the bit counts below are minimums for the same
  // reason.
  EXPECT_EQ(required, described.dwFlags & required);
  EXPECT_EQ(PFD_TYPE_RGBA, described.iPixelType);
  EXPECT_GE(described.cColorBits, 24);
  EXPECT_GE(described.cDepthBits, 24);
  ReleaseDC(window_, dc);
  EXPECT_TRUE(DeleteRenderContext(context));
}

TEST_F(RenderContextTest, LeavesNoContextCurrent) {
  HGLRC context = CreateRenderContext(window_);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  EXPECT_EQ(nullptr, wglGetCurrentDC());
  HDC dc = GetDC(window_);
  EXPECT_TRUE(wglMakeCurrent(dc, context));  // and the context is usable
  wglMakeCurrent(NULL, NULL);
  ReleaseDC(window_, dc);
  DeleteRenderContext(context);
}

// The interval is a property of the window's drawable: set it to 0 with a
// context of the test's own first, so that only CreateRenderContext can make
// it 1 again.
TEST_F(RenderContextTest, AsksForSwapsOnTheRetrace) {
  HDC dc = GetDC(window_);
  PIXELFORMATDESCRIPTOR wanted;
  ZeroMemory(&wanted, sizeof wanted);
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.cColorBits = 24;
  wanted.cDepthBits = 24;
  // A window's pixel format can be set only once. The zeroed fields mean RGBA and the main plane,
  // so this request equals CreateRenderContext's and its later choice agrees with the format
  // already set.
  ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted));
  HGLRC before = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, before));
  PFNWGLSWAPINTERVALEXTPROC setInterval = Entry<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  GetSwapIntervalProc getInterval = Entry<GetSwapIntervalProc>("wglGetSwapIntervalEXT");
  ASSERT_NE(setInterval, nullptr) << "this driver offers no WGL_EXT_swap_control";
  ASSERT_NE(getInterval, nullptr);
  ASSERT_TRUE(setInterval(0));
  // Proves that the 0 took effect; otherwise the 1 expected at the end would show nothing.
  ASSERT_EQ(0, getInterval());
  wglMakeCurrent(NULL, NULL);
  wglDeleteContext(before);

  HGLRC context = CreateRenderContext(window_);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // The entry point was fetched under the deleted context, but remains usable here because both
  // contexts have the same pixel format.
  EXPECT_EQ(1, getInterval());
  wglMakeCurrent(NULL, NULL);
  DeleteRenderContext(context);
  ReleaseDC(window_, dc);
}

TEST_F(RenderContextTest, DeletingIsSafeForNullAndEndsTheContext) {
  EXPECT_FALSE(DeleteRenderContext(NULL));
  HGLRC context = CreateRenderContext(window_);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(DeleteRenderContext(context));
  HDC dc = GetDC(window_);
  // The handle no longer names a context, so failure here shows that the deletion really happened.
  EXPECT_FALSE(wglMakeCurrent(dc, context));
  ReleaseDC(window_, dc);
}

}  // namespace
