// The triangle's angle for an elapsed time: one turn counter-clockwise every
// five seconds, precise on long runs too.
#include <gtest/gtest.h>
#include <string.h>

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

// Each step in IEEE double, in the order written, then one rounding to float:
// bit for bit. These are times at which 80-bit intermediates, rounded once at
// the end, give a neighbouring float instead.
struct AngleBits {
  int64_t elapsedMs;
  uint32_t bits;
};

const AngleBits kExactAngles[] = {
    {372830001, 0x3D9374BD},    // 4.3 days: 0.072 degrees, one ulp above 0.072f
    {31508050115, 0x41047AE1},  // a year
    {75935640529, 0x42185A1C},  // 2.4 years
    {85953378484, 0x437AD917},  // 2.7 years
};

TEST(SceneAngle, IsComputedInIeeeDouble) {
  for (const AngleBits& angle : kExactAngles) {
    const float degrees = SceneAngle(angle.elapsedMs);
    uint32_t bits = 0;
    memcpy(&bits, &degrees, sizeof bits);
    EXPECT_EQ(angle.bits, bits) << angle.elapsedMs << " ms gives " << degrees;
  }
}

}  // namespace
