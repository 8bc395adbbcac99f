"""How the triangle turns, from timed pictures: its corner's direction read
picture by picture, the readings of new frames, the rate fitted to them and
where the triangle stands at a given time."""
import cmath
import math
import time

from harness.checks import check
from harness.triangle import Triangle, turn_between
from harness.waiting import until
from steps import PATIENCE, expect_moving


DEGREES_PER_SECOND = 72.0


# Readings further apart than this are not compared: at 72 degrees a second
# the triangle turns 36 degrees in that time, well inside the 60 degrees either
# way that a shape repeating every 120 degrees can tell apart, even when the
# picture on the screen is a frame or two old.
LONGEST_STEP = 0.5


def corner_readings(desktop, count, pause):
    """(time, corner direction) pairs from timed pictures, each with the
    moment it had been taken by. The pictures are taken first and read
    afterwards, so that reading them does not stretch the steps between
    them."""
    shots = []
    for _ in range(count):
        shots.append(desktop.picture())
        time.sleep(pause)
    return [(taken, Triangle(picture).corner) for picture, taken in shots]


def runs_of_close_readings(readings):
    """The readings cut wherever two in a row lie more than LONGEST_STEP apart,
    as (times, unwrapped angles) for each run of two or more."""
    runs, times, angles = [], [], []
    for taken, corner in readings:
        if times and taken - times[-1] <= LONGEST_STEP:
            times.append(taken)
            angles.append(angles[-1] + turn_between(angles[-1], corner))
        else:
            if len(times) > 1:
                runs.append((times, angles))
            times, angles = [taken], [corner]
    if len(times) > 1:
        runs.append((times, angles))
    return runs


def turning_rate(readings):
    """Degrees per second, counter-clockwise positive: the slope of lines,
    one for each run of close readings (each with an offset of its own),
    that lie on or ahead of every reading and least far ahead of them in
    all. None when no two readings lie close enough.

    A reading's moment is never earlier than its frame's (new_frames), so
    at the right rate a fresh frame lies on its run's line and a stale one
    behind it (below it, turning counter-clockwise), by as much as a starved
    program or probe made it late. A line fitted through them all would
    tilt with the stale ones; this one rests on the fresh ones, as many as
    there are."""
    runs = runs_of_close_readings(readings)
    rate = rate_of_lines_above(runs)
    if rate is not None and rate < 0:
        # Turning clockwise, a stale reading lies above its line.
        rate = -rate_of_lines_above([(times, [-angle for angle in angles]) for times, angles in runs])
    return rate


def rate_of_lines_above(runs):
    """The slope of lines, one for each run, on or above all its readings,
    whose distances above them sum to the least. The sum is convex and
    piecewise linear in the slope, so the least is at the slope through two
    readings of a run."""
    def above(rate):
        return sum(len(times) * max(a - rate * t for t, a in zip(times, angles)) +
                   sum(rate * t - a for t, a in zip(times, angles))
                   for times, angles in runs)
    slopes = [(angles[j] - angles[i]) / (times[j] - times[i])
              for times, angles in runs
              for i in range(len(times)) for j in range(i + 1, len(times)) if times[j] > times[i]]
    return min(slopes, key=above) if slopes else None


def span_of_close_readings(readings):
    return sum(times[-1] - times[0] for times, _ in runs_of_close_readings(readings))


def new_frames(readings):
    """The readings that show a frame drawn since the picture before them,
    each at the moment of its picture, when that frame had been drawn by: a
    picture taken while the program waits for the processor shows a frame
    drawn earlier, up to seconds earlier on a crowded machine, never a
    later one. A picture that shows the frame of the picture before it
    tells nothing new, and the first picture has nothing before it; both
    are left out."""
    return [(taken, corner)
            for (_, earlier), (taken, corner) in zip(readings, readings[1:])
            if abs(turn_between(earlier, corner)) > 0.05]


def measured_readings(desktop, seconds, limit=PATIENCE):
    """Readings of new frames (new_frames) whose runs of close ones span the
    given seconds in all; taken for as long as that needs, up to the limit."""
    pictures = []

    def enough():
        pictures.extend(corner_readings(desktop, 4, 0.1))
        readings = new_frames(pictures)
        return readings if span_of_close_readings(readings) >= seconds else None
    return until(enough, limit, lambda _: f'no {seconds} s of pictures of new frames less than'
                                          f' {LONGEST_STEP} s apart in {limit} s'
                                          f' (pictures: {describe(pictures)})', pause=0)


def phase(readings):
    """Where the triangle stands at time 0 if it turns at the right rate, as
    its freshest readings show it (on the circle of 120 degrees): a stale
    reading stands behind where the time of its picture puts it
    (turning_rate says why)."""
    offsets = [(corner - DEGREES_PER_SECOND * taken) % 120 for taken, corner in readings]
    mean = sum(cmath.exp(1j * math.radians(3 * offset)) for offset in offsets)
    middle = math.degrees(cmath.phase(mean)) / 3
    return (middle + max(turn_between(middle, offset) for offset in offsets)) % 120


def describe(readings):
    start = readings[0][0] if readings else 0
    return ', '.join(f'{taken - start:.2f}s {corner:.1f}' for taken, corner in readings)


def expect_turning(desktop, what):
    """The freshly opened picture turns counter-clockwise at 72 degrees a
    second, measured over two seconds of readings."""
    # Wine may still be busy with the new window for a moment; measure once
    # the picture moves.
    expect_moving(desktop, 'after the window opened', within=PATIENCE)
    readings = measured_readings(desktop, 2.0)
    rate = turning_rate(readings)
    print(f'{what}turns at {rate:.1f} degrees a second (readings: {describe(readings)})')
    check(abs(rate - DEGREES_PER_SECOND) < 8,
          f'turns at {rate:.1f} degrees a second, expected {DEGREES_PER_SECOND} counter-clockwise'
          f' (readings: {describe(readings)})')
