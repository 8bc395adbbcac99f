// The animation's time base: milliseconds of calendar time since the first
// frame that was drawn.
#pragma once

#include <stdint.h>

// One reading of the calendar clock (UTC), split into whole seconds since
// 1970-01-01 and the millisecond part of the same instant.
struct ClockReading {
  int64_t seconds;
  uint16_t milliseconds;
};

struct FrameClock {
  bool firstFrame;     // true until the first frame has been drawn
  ClockReading start;  // the reading taken at the first frame
};

// A clock whose first frame is still to come.
constexpr FrameClock NewFrameClock() { return FrameClock{true, {0, 0}}; }

// The reading for a system time given in 100 ns ticks since 1601-01-01 UTC
// (the FILETIME count). Instants before 1970 have negative seconds and still a
// millisecond part of 0 to 999: 1969-12-31 23:59:59.500 is (-1, 500).
ClockReading ClockReadingFromFileTime(uint64_t ticksSince1601);

// The current calendar time.
ClockReading ReadClock();

// Milliseconds from start to now; negative when now lies before start.
int64_t MillisecondsBetween(ClockReading start, ClockReading now);

// The elapsed time for a frame drawn at the reading now: 0 for the first frame,
// which also fixes the start, and the time since that start for every later one.
int64_t FrameClockElapsedAt(FrameClock& clock, ClockReading now);

// FrameClockElapsedAt with the current time; called once per drawn frame.
int64_t FrameClockElapsed(FrameClock& clock);
