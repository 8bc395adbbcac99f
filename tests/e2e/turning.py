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
    moment it was taken. The pictures are taken first and read afterwards, so
    that reading them does not stretch the steps between them."""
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
    """Degrees per second, counter-clockwise positive: one slope fitted to
    every run of close readings, each run with an offset of its own, so that
    a busy machine that spaces some readings too far apart costs readings,
    not the right answer. None when no two readings lie close enough."""
    numerator = denominator = 0.0
    for times, angles in runs_of_close_readings(readings):
        mean_t = sum(times) / len(times)
        mean_a = sum(angles) / len(angles)
        numerator += sum((t - mean_t) * (a - mean_a) for t, a in zip(times, angles))
        denominator += sum((t - mean_t) ** 2 for t in times)
    return numerator / denominator if denominator > 0 else None


def span_of_close_readings(readings):
    return sum(times[-1] - times[0] for times, _ in runs_of_close_readings(readings))


def new_frames(readings):
    """The readings that show a frame drawn since the picture before them,
    each at the middle of the time between the two. A picture taken while the
    program waits for the processor shows a frame drawn earlier, up to
    seconds earlier on a crowded machine: one that is not the frame of the
    picture before it was drawn between the two pictures, and the middle is
    the best guess of when. The first picture has nothing before it and is
    left out."""
    return [((earlier_taken + taken) / 2, corner)
            for (earlier_taken, earlier), (taken, corner) in zip(readings, readings[1:])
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
    """Where the triangle stands at time 0 if it turns at the right rate,
    averaged over the readings (on the circle of 120 degrees)."""
    mean = sum(cmath.exp(1j * math.radians(3 * (corner - DEGREES_PER_SECOND * taken)))
               for taken, corner in readings)
    return math.degrees(cmath.phase(mean)) / 3 % 120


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
