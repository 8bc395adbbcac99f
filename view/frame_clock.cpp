// Frame clock arithmetic over calendar-clock readings.
#include "view/frame_clock.h"

#include "platform/platform.h"

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01; these convert it to 1970.
const int64_t kTicksPerSecond = 10000000;
const int64_t kTicksPerMillisecond = 10000;
const int64_t kTicksFrom1601To1970 = 116444736000000000LL;

}  // namespace

FrameClock NewFrameClock() {
  FrameClock clock = {true, {0, 0}};
  return clock;
}

ClockReading ReadClock() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
      kTicksFrom1601To1970;
  ClockReading reading;
  reading.seconds = ticks / kTicksPerSecond;
  reading.milliseconds = static_cast<uint16_t>((ticks % kTicksPerSecond) / kTicksPerMillisecond);
  return reading;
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
