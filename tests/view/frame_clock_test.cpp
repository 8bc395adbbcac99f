// The frame clock's arithmetic over readings of the calendar clock.
#include "view/frame_clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

const int64_t kSomeSecond = 1798000000;  // a day in December 2026

struct Interval {
  const char* what;
  ClockReading start;
  ClockReading now;
  int64_t expected;
};

const Interval kIntervals[] = {
    {"same instant", {kSomeSecond, 500}, {kSomeSecond, 500}, 0},
    {"millisecond part grows", {kSomeSecond, 200}, {kSomeSecond + 1, 700}, 1500},
    {"millisecond part borrows", {kSomeSecond, 900}, {kSomeSecond + 1, 100}, 200},
    {"widest borrow", {kSomeSecond, 999}, {kSomeSecond + 1, 0}, 1},
    {"clock set back", {kSomeSecond, 100}, {kSomeSecond - 2, 900}, -1200},
    {"clock set back within a second", {kSomeSecond, 700}, {kSomeSecond, 200}, -500},
    {"a century later", {kSomeSecond, 0}, {kSomeSecond + 3155760000LL, 1}, 3155760000001LL},
    {"across 1970", {-1, 500}, {0, 500}, 1000},
    {"back across 1970", {0, 100}, {-1, 900}, -200},
    {"both before 1970", {-2, 300}, {-1, 100}, 800},
};

// FILETIME ticks (100 ns since 1601-01-01) of 1970-01-01 00:00:00 UTC.
const uint64_t kEpochTicks = 116444736000000000ULL;

struct Conversion {
  const char* what;
  uint64_t ticks;
  ClockReading expected;
};

const Conversion kConversions[] = {
    {"1970 itself", kEpochTicks, {0, 0}},
    {"a millisecond after 1970", kEpochTicks + 10000, {0, 1}},
    {"a tick before 1970", kEpochTicks - 1, {-1, 999}},
    {"half a second before 1970", kEpochTicks - 5000000, {-1, 500}},
    {"a second and a half before 1970", kEpochTicks - 15000000, {-2, 500}},
    {"a whole second before 1970", kEpochTicks - 10000000, {-1, 0}},
    {"the first instant of 1601", 0, {-11644473600LL, 0}},
    {"December 2026, part of a millisecond",
     kEpochTicks + kSomeSecond * 10000000ULL + 1239999,
     {kSomeSecond, 123}},
};

TEST(FrameClock, ConvertsSystemTimeEitherSideOf1970) {
  for (const Conversion& conversion : kConversions) {
    const ClockReading reading = ClockReadingFromFileTime(conversion.ticks);
    EXPECT_EQ(conversion.expected.seconds, reading.seconds) << conversion.what;
    EXPECT_EQ(conversion.expected.milliseconds, reading.milliseconds) << conversion.what;
  }
}

TEST(FrameClock, CountsAcrossTheEpochFromSystemTimes) {
  FrameClock clock = NewFrameClock();
  EXPECT_EQ(0, FrameClockElapsedAt(clock, ClockReadingFromFileTime(kEpochTicks - 5000000)));
  EXPECT_EQ(1000, FrameClockElapsedAt(clock, ClockReadingFromFileTime(kEpochTicks + 5000000)));
}

TEST(FrameClock, MillisecondsBetweenReadings) {
  for (const Interval& interval : kIntervals) {
    EXPECT_EQ(interval.expected, MillisecondsBetween(interval.start, interval.now))
        << interval.what;
  }
}

TEST(FrameClock, FirstFrameIsZeroWhateverTheTime) {
  const ClockReading readings[] = {{0, 0}, {kSomeSecond, 999}, {-5, 3}, {INT64_C(1) << 40, 1}};
  for (const ClockReading& reading : readings) {
    FrameClock clock = NewFrameClock();
    EXPECT_EQ(0, FrameClockElapsedAt(clock, reading));
    EXPECT_FALSE(clock.firstFrame);
  }
}

TEST(FrameClock, LaterFramesCountFromTheFirst) {
  FrameClock clock = NewFrameClock();
  EXPECT_EQ(0, FrameClockElapsedAt(clock, {kSomeSecond, 900}));
  EXPECT_EQ(200, FrameClockElapsedAt(clock, {kSomeSecond + 1, 100}));
  EXPECT_EQ(200, FrameClockElapsedAt(clock, {kSomeSecond + 1, 100}));  // same tick, same picture
  EXPECT_EQ(86400000, FrameClockElapsedAt(clock, {kSomeSecond + 86400, 900}));
  EXPECT_EQ(-100, FrameClockElapsedAt(clock, {kSomeSecond, 800}));  // the start is kept
}

TEST(FrameClock, ReadsCalendarTimeInUtc) {
  const time_t before = time(NULL);
  const ClockReading reading = ReadClock();
  const time_t after = time(NULL);
  EXPECT_GE(reading.seconds, static_cast<int64_t>(before));
  EXPECT_LE(reading.seconds, static_cast<int64_t>(after));
  EXPECT_LT(reading.milliseconds, 1000);
}

TEST(FrameClock, ElapsedFollowsTheRealClock) {
  FrameClock clock = NewFrameClock();
  EXPECT_EQ(0, FrameClockElapsed(clock));
  const ClockReading start = clock.start;
  ClockReading now;
  int64_t elapsed = 0;
  do {  // until the calendar clock has moved on by at least 30 ms
    elapsed = FrameClockElapsed(clock);
    now = ReadClock();
  } while (MillisecondsBetween(start, now) < 30);
  elapsed = FrameClockElapsed(clock);
  EXPECT_GE(elapsed, 30);
  EXPECT_LE(elapsed, MillisecondsBetween(start, ReadClock()));
}

}  // namespace
