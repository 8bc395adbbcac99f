// What the scene draws, read back from the back buffer of a real context on a
// window of the test's own.
#include "view/scene.h"

#include <gtest/gtest.h>
#include <math.h>

#include "support/test_window.h"
#include "view/render_context.h"

namespace {

// A window with the program's rendering context current on it.
class SceneTest : public ::testing::Test {
 protected:
  // Each test calls this with its own size, so it is not in SetUp. The context must be current
  // before InitScene, which sets OpenGL state at once.
  void Open(int width, int height) {
    width_ = width;
    height_ = height;
    window_ = CreateTestWindow(width, height);
    context_ = CreateRenderContext(window_);
    ASSERT_NE(context_, nullptr);
    dc_ = GetDC(window_);
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    InitScene(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }

  // Copes with an Open that stopped halfway or never ran, hence the null checks. The context is
  // released first, then deleted while its window still exists.
  void TearDown() override {
    wglMakeCurrent(NULL, NULL);
    if (context_ != NULL) DeleteRenderContext(context_);
    if (dc_ != NULL) ReleaseDC(window_, dc_);
    if (window_ != NULL) DestroyWindow(window_);
    PumpMessages();
  }

  YellowShape Draw(int64_t elapsedMs) {
    // DrawFrame does not swap, so the picture is still in the back buffer when it is read.
    DrawFrame(elapsedMs);
    return FindYellow(ReadBackBuffer(width_, height_));
  }

  HWND window_ = NULL;
  HDC dc_ = NULL;
  HGLRC context_ = NULL;
  int width_ = 0;
  int height_ = 0;
};

// The triangle's side is 1.2 units of a view two units high.
double SideInPixels(int clientHeight) { return 1.2 * clientHeight / 2.0; }

// For a client height of 400 the side is 240 pixels and the area about 24942.
double TriangleArea(double side) { return sqrt(3.0) / 4.0 * side * side; }

TEST_F(SceneTest, ClearsToLightGrey) {
  Open(320, 240);
  DrawFrame(0);
  const Picture picture = ReadBackBuffer(width_, height_);
  // Four corners and a point on the centre line below the triangle, whose base lies near y = 78
  // here.
  const int corners[][2] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}, {160, 10}};
  for (const auto& corner : corners) {
    const unsigned char* p = picture.At(corner[0], corner[1]);
    // The clear colour 0.8 times 255 is 204.
    EXPECT_EQ(204, p[0]) << corner[0] << "," << corner[1];
    EXPECT_EQ(204, p[1]);
    EXPECT_EQ(204, p[2]);
  }
}

// The expected direction is 90 + 0.072 * elapsedMs, modulo 120: 625 ms turns by 45 degrees, and
// 135 - 120 = 15. A day is 17280 whole turns, so it adds nothing to the angle.
struct Pose {
  int64_t elapsedMs;
  double vertexDegrees;  // a corner's direction, modulo 120
  const char* what;
};

// Up is 90 degrees; 90 mod 120 = 90, left (180) = 60, down (270) = 30.
const Pose kPoses[] = {
    {0, 90.0, "apex up"},
    {625, 15.0, "a quarter second on: 45 degrees counter-clockwise"},
    {1250, 60.0, "apex left"},
    {2500, 30.0, "apex down"},
    {5000, 90.0, "a whole turn: as at the start"},
    {-625, 45.0, "negative time: 45 degrees clockwise"},
    {-1250, 0.0, "negative time: apex right"},
    {86400000 + 1250, 60.0, "a day on: apex left"},
};

TEST_F(SceneTest, TurnsCounterClockwiseAboutTheCentre) {
  Open(400, 400);
  for (const Pose& pose : kPoses) {
    const YellowShape shape = Draw(pose.elapsedMs);
    // A plain subtraction would fail for the pose at 0 degrees, where a tiny error can read as
    // 119.9.
    EXPECT_NEAR(0.0, AngleBetween(pose.vertexDegrees, shape.vertexDegrees), 2.0)
        << pose.what << ": corner at " << shape.vertexDegrees;
    // Pixel indices average 199.5 for a shape centred on 200, which the tolerance of one pixel
    // covers.
    EXPECT_NEAR(200.0, shape.centreX, 1.0) << pose.what;
    EXPECT_NEAR(200.0, shape.centreY, 1.0) << pose.what;
    EXPECT_NEAR(TriangleArea(SideInPixels(400)), shape.pixels, 0.02 * shape.pixels) << pose.what;
  }
}

struct ClientSize {
  int width;
  int height;
};

// At 300x500 the side is 0.6 * 500 = 300 pixels, so the triangle just fills the width.
const ClientSize kSizes[] = {{400, 400}, {800, 400}, {300, 500}, {640, 480}};

// Whatever the window's shape, the triangle keeps its proportions and its size
// relative to the client height.
TEST_F(SceneTest, KeepsItsShapeAtAnyAspectRatio) {
  for (const ClientSize& size : kSizes) {
    Open(size.width, size.height);
    const YellowShape shape = Draw(0);
    const double side = SideInPixels(size.height);
    // The box is inclusive, so its width is the difference plus one.
    EXPECT_NEAR(side, shape.right - shape.left + 1, 2.0) << size.width << "x" << size.height;
    EXPECT_NEAR(side * sqrt(3.0) / 2.0, shape.top - shape.bottom + 1, 2.0)
        << size.width << "x" << size.height;
    EXPECT_NEAR(size.width / 2.0, shape.centreX, 1.0);
    EXPECT_NEAR(size.height / 2.0, shape.centreY, 1.0);
    if (size.width == size.height) {
      EXPECT_NEAR(0.6, (shape.right - shape.left + 1.0) / size.width, 0.01);
    }
    // Each size gets its own window and context. TearDown leaves the handles set, so they are
    // cleared here; otherwise the framework's own TearDown after the last size would release them
    // a second time.
    TearDown();
    window_ = NULL;
    dc_ = NULL;
    context_ = NULL;
  }
}

// The projection maps x from -a to a, y and z from -1 to 1, onto a viewport
// of the given size.
void ExpectView(double a, int width, int height) {
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // OpenGL stores matrices by column, so 0, 5 and 10 are the x, y and z scales. An aspect of 2
  // gives 1 / 2 = 0.5 for x; z is -1 because glOrtho flips the depth axis.
  EXPECT_FLOAT_EQ(static_cast<float>(1.0 / a), projection[0]);
  EXPECT_FLOAT_EQ(1.0f, projection[5]);
  EXPECT_FLOAT_EQ(-1.0f, projection[10]);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(width, viewport[2]);
  EXPECT_EQ(height, viewport[3]);
}

TEST_F(SceneTest, ProjectionFollowsTheAspectRatio) {
  Open(400, 400);
  ExpectView(1.0, 400, 400);
  ResizeScene(800, 400);
  ExpectView(2.0, 800, 400);
  ResizeScene(300, 600);
  ExpectView(0.5, 300, 600);
}

// A minimised or collapsed window reports a zero dimension: the last real
// projection stays, and nothing goes wrong in OpenGL.
TEST_F(SceneTest, ZeroDimensionLeavesTheProjection) {
  Open(400, 400);
  // Moves to an aspect of 2 first, so that keeping the last projection can be told from falling
  // back to the one Open set.
  ResizeScene(400, 200);
  const ClientSize empty[] = {{0, 200}, {400, 0}, {0, 0}};
  for (const ClientSize& size : empty) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    ResizeScene(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    ExpectView(2.0, 400, 200);
  }
}

TEST_F(SceneTest, LeavesNoStateBehind) {
  Open(200, 200);
  // 1234 ms is a turn of about 88.8 degrees, so a rotation left on the matrix would show below.
  Draw(1234);
  GLfloat modelView[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
  for (int i = 0; i < 16; ++i) {
    // Indices divisible by 5 are the diagonal of a 4x4 matrix, so this expects the identity.
    EXPECT_FLOAT_EQ(i % 5 == 0 ? 1.0f : 0.0f, modelView[i]) << "element " << i;
  }
  const GLenum capabilities[] = {GL_DEPTH_TEST, GL_LIGHTING, GL_BLEND, GL_CULL_FACE,
                                 GL_POLYGON_SMOOTH};
  for (GLenum capability : capabilities) {
    EXPECT_FALSE(glIsEnabled(capability)) << std::hex << capability;
  }
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

TEST(RequestRedraw, InvalidatesTheWholeClientWithoutErasing) {
  HWND window = CreateTestWindow(300, 200);
  // Empties the update region left from showing the window, so that what is found later comes from
  // RequestRedraw.
  ValidateRect(window, NULL);
  RECT update;
  ASSERT_FALSE(GetUpdateRect(window, &update, FALSE));
  RequestRedraw(window);
  ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
  EXPECT_EQ(0, update.left);
  EXPECT_EQ(0, update.top);
  EXPECT_EQ(300, update.right);
  EXPECT_EQ(200, update.bottom);
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  // The test class has no background brush, so DefWindowProc cannot erase and a request to erase
  // would still show in fErase.
  EXPECT_FALSE(paint.fErase);
  EndPaint(window, &paint);
  DestroyWindow(window);
  PumpMessages();
}

}  // namespace
