// The triangle's angle for an elapsed time: one turn counter-clockwise every
// five seconds, precise on long runs too.
#include <gtest/gtest.h>

#include "view/scene.h"

namespace {

struct AngleCase {
  int64_t elapsedMs;
  float degrees;
};

const AngleCase kAngles[] = {
    {0, 0.0f},        {1, 0.07199999690055847f},
    {1250, 90.0f},    {2500, 180.0f},
    {3750, 270.0f},   {5000, 0.0f},
    {6250, 90.0f},    {-1, -0.07199999690055847f},
    {-1250, -90.0f},  {-5000, -0.0f},
    {86400000, 0.0f}, {86401250, 90.0f},
};

TEST(SceneAngle, TurnsOnceEveryFiveSeconds) {
  for (const AngleCase& angle : kAngles) {
    EXPECT_FLOAT_EQ(angle.degrees, SceneAngle(angle.elapsedMs)) << angle.elapsedMs << " ms";
  }
  EXPECT_EQ(0.07199999690055847f, SceneAngle(1));  // exactly, not just nearly
}

// A millisecond is 0.072 degrees however long the program has run; an angle
// that kept growing would move in half- and whole-degree steps after a day.
TEST(SceneAngle, KeepsItsStepOnLongRuns) {
  const int64_t kDay = 86400000;
  const int64_t starts[] = {kDay + 7, kDay * 2 + 2345, kDay * 135 / 100 + 3, kDay * 3 + 11,
                            kDay * 365 + 1};
  for (int64_t start : starts) {
    for (int64_t step = 1; step <= 3; ++step) {
      const float before = SceneAngle(start);
      const float after = SceneAngle(start + step);
      EXPECT_NEAR(0.072 * static_cast<double>(step), after - before, 1e-4) << start << " ms";
      EXPECT_GE(before, 0.0f);
      EXPECT_LT(before, 360.0f);
    }
  }
}

}  // namespace
