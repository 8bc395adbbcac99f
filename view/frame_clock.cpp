// Frame clock arithmetic over calendar-clock readings.
#include "view/frame_clock.h"

#include "platform/platform.h"

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01; these convert it to 1970.
const int64_t kTicksPerSecond = 10000000;
const int64_t kTicksPerMillisecond = 10000;
const int64_t kTicksFrom1601To1970 = 116444736000000000LL;

}  // namespace

ClockReading ClockReadingFromFileTime(uint64_t ticksSince1601) {
  // Valid system times stay below 2^63 ticks, so the count fits a signed one.
  const int64_t ticks = static_cast<int64_t>(ticksSince1601) - kTicksFrom1601To1970;
  // Floor division: the seconds round down on both sides of 1970, so the
  // remainder, and with it the millisecond part, is never negative. The
  // remainder is under a second of ticks and fits 32 bits.
  int64_t seconds = ticks / kTicksPerSecond;
  int32_t remainder = static_cast<int32_t>(ticks - seconds * kTicksPerSecond);
  if (remainder < 0) {
    seconds -= 1;
    remainder += static_cast<int32_t>(kTicksPerSecond);
  }
  ClockReading reading;
  reading.seconds = seconds;
  reading.milliseconds =
      static_cast<uint16_t>(remainder / static_cast<int32_t>(kTicksPerMillisecond));
  return reading;
}

ClockReading ReadClock() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ClockReadingFromFileTime((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                                  now.dwLowDateTime);
}

int64_t MillisecondsBetween(ClockReading start, ClockReading now) {
  // The millisecond parts differ by at most 999 either way; a negative
  // difference borrows from the seconds term.
  const int32_t milliseconds =
      static_cast<int32_t>(now.milliseconds) - static_cast<int32_t>(start.milliseconds);
  return (now.seconds - start.seconds) * 1000 + static_cast<int64_t>(milliseconds);
}

int64_t FrameClockElapsedAt(FrameClock& clock, ClockReading now) {
  if (clock.firstFrame) {
    clock.firstFrame = false;
    clock.start = now;
    return 0;
  }
  return MillisecondsBetween(clock.start, now);
}

int64_t FrameClockElapsed(FrameClock& clock) { return FrameClockElapsedAt(clock, ReadClock()); }
