#!/usr/bin/env python3
"""The turning rate and phase (turning.py) as a starved machine's pictures
give them: two measurements taken while the program and the probe were
stopped at random for up to 0.4 s, each picture at the moment its header
came, its triangle's corner direction as read. Many of their frames are
stale, some by a third of a second. A line fitted through all the readings
reads them as turning at 66 and 77 degrees a second; the program turned at
72. The same readings turned into a program's at other rates, the
staleness kept, must read those rates, so that a wrong rate still fails.

    turning_test.py
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness.triangle import turn_between  # noqa: E402
from turning import DEGREES_PER_SECOND, new_frames, phase, turning_rate  # noqa: E402

STARVED = [
    [(0.0, 106.8), (0.294, 8.0), (0.399, 15.7), (0.915, 52.2), (1.025, 60.4), (1.131, 68.3),
     (1.525, 71.1), (1.634, 104.6), (1.751, 113.0), (2.156, 114.1), (2.262, 29.6), (2.371, 37.3)],
    [(0.0, 90.0), (0.108, 115.3), (0.392, 118.7), (0.505, 24.1), (0.62, 24.5), (0.724, 24.5),
     (0.841, 24.5), (0.954, 56.3), (1.064, 64.2), (1.168, 71.8), (1.284, 79.9), (1.396, 87.7),
     (1.847, 96.1), (1.964, 8.5), (2.327, 33.8), (2.504, 47.1)],
]


def at_rate(pictures, rate):
    """The pictures as a program turning at that rate would show them, each
    as late as it was."""
    angles = [pictures[0][1]]
    for _, corner in pictures[1:]:
        angles.append(angles[-1] + turn_between(angles[-1], corner))
    return [(taken, angle * rate / DEGREES_PER_SECOND % 120) for (taken, _), angle in zip(pictures, angles)]


def main(argv):
    if argv:
        print('usage: turning_test.py', file=sys.stderr)
        return 2
    faults = []
    for number, pictures in enumerate(STARVED, 1):
        for rate in [DEGREES_PER_SECOND, 60.0, 84.0, -DEGREES_PER_SECOND]:
            read = turning_rate(new_frames(at_rate(pictures, rate)))
            print(f'measurement {number}, turning at {rate:.0f}: reads {read:.2f} degrees a second')
            if abs(read - rate) >= 1:
                faults.append(f'measurement {number} of a program turning at {rate:.0f} degrees a'
                              f' second reads {read:.2f}')
        readings = new_frames(pictures)
        half = len(readings) // 2
        moved = turn_between(phase(readings[:half]), phase(readings[half:]))
        print(f'measurement {number}: the phase of its second half is {moved:+.2f} degrees off the first')
        if abs(moved) >= 1.5:
            faults.append(f'measurement {number}: its halves stand {moved:+.2f} degrees apart')
    for fault in faults:
        print(f'FAILED: {fault}')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
