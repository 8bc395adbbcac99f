"""The calendar clock moved while the program runs."""
import os
import time

from harness.checks import check
from harness.triangle import turn_between
from steps import PATIENCE, close_box, exit_by_menu, expect_moving, open_box
from turning import DEGREES_PER_SECOND, describe, measured_readings, phase, turning_rate


class MovedClock:
    """The calendar clock of the Wine processes of the programs a session
    starts, moved by an offset that a preload library of the tests' own
    (clock_shift.c) reads from a file on every reading. The machine's clock,
    the monotonic clocks and the processes of the check and the probe stay as
    they are; Wine's desktop process (explorer.exe), which the program's
    first window starts, inherits the preload and moves with the program.
    TRIVOLAN_CLOCK_SHIFT names the library, with ld.so's $LIB in its path."""

    def __init__(self, desktop):
        library = os.environ.get('TRIVOLAN_CLOCK_SHIFT', '')
        for folder in ('lib/i386-linux-gnu', 'lib/x86_64-linux-gnu'):
            built = library.replace('$LIB', folder)
            check('$LIB' in library and os.path.isfile(built),
                  f'no clock-shift library {built or "(TRIVOLAN_CLOCK_SHIFT is not set)"}')
        self.file = desktop.folder / 'clock-offset'
        self.offset = 0.0
        self._write()
        preload = ' '.join(filter(None, [library, os.environ.get('LD_PRELOAD')]))
        desktop.program_env.update(LD_PRELOAD=preload, TRIVOLAN_CLOCK_OFFSET=str(self.file))

    def move(self, seconds):
        """Moves the clock on by the given seconds (back when negative)."""
        self.offset += seconds
        self._write()

    def _write(self):
        # Replaced whole, so that a reading never sees half a number.
        new = self.file.with_name(self.file.name + '.new')
        new.write_text(f'{self.offset:.6f}\n')
        os.replace(new, self.file)


# The triangle's phase after a move is within this of where the moved clock
# puts it. Each move below turns the picture by 28.8 degrees or more (mod 120),
# so a move that does not reach the program, or goes the wrong way, misses by
# at least that much.
CLOCK_MISS = 10.0


def case_clock(desktop):
    """The calendar clock moved while the program runs: back an hour, forward
    a day, and back to several seconds before the first frame, where the
    elapsed time is negative and the triangle stands turned clockwise from its
    start. A whole hour or day is a whole number of the picture's periods (it
    repeats every 120 degrees, 5/3 s), so each move carries a fraction that
    shows. After each one the triangle stands where the moved clock puts it,
    turns on at 72 degrees a second, and the version box opens and closes;
    File > exit ends the program with 0."""
    clock = MovedClock(desktop)
    launched = time.monotonic()
    program = desktop.start()
    expect_moving(desktop, 'after the window opened', within=PATIENCE)
    before = measured_readings(desktop, 2.0)
    lead = 10.0  # seconds before the launch, and so before the first frame
    for what, seconds in [('back an hour', -3600.5), ('forward a day', 86400.4),
                          ('to before the first frame', None)]:
        if seconds is None:
            # From now to the calendar time of the launch, and the lead more,
            # nudged back so that the picture turns 40 degrees clockwise.
            seconds = -(clock.offset + time.monotonic() - launched + lead)
            seconds -= (DEGREES_PER_SECOND * seconds + 40) % 120 / DEGREES_PER_SECOND
        moved = time.monotonic()
        clock.move(seconds)
        # Readings of frames of the moved clock: those after the picture changed.
        expect_moving(desktop, f'after the clock moved {what}')
        after = measured_readings(desktop, 2.0)
        expected = (phase(before) + DEGREES_PER_SECOND * seconds) % 120
        miss = turn_between(expected, phase(after))
        rate = turning_rate(after)
        print(f'clock moved {what} by {seconds:+.3f} s: the picture turned'
              f' {turn_between(phase(before), phase(after)):+.1f} degrees, expected'
              f' {turn_between(phase(before), expected):+.1f}; turns at {rate:.1f} degrees a second')
        check(abs(miss) < CLOCK_MISS,
              f'after the clock moved {what} by {seconds:+.3f} s the triangle is {miss:+.1f} degrees'
              f' off the angle of the moved clock (before: {describe(before)}; after: {describe(after)})')
        check(abs(rate - DEGREES_PER_SECOND) < 10,
              f'after the clock moved {what} it turns at {rate:.1f} degrees a second')
        if what == 'to before the first frame':
            # The moved clock still stood before the launch at the last reading.
            last = clock.offset + after[-1][0] - launched
            print(f'the moved clock stood {clock.offset + moved - launched:+.3f} s from the launch'
                  f' when moved, {last:+.3f} s at the last reading')
            check(last < 0, f'the readings went on to {last:+.3f} s past the launch')
        open_box(desktop, 'alt+question')
        close_box(desktop, 'Escape')
        before = after
    exit_by_menu(desktop, program)
