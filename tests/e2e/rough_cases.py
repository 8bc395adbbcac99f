"""The long and rough runs: a soak, a storm of resizes, a barrage of
messages and many version boxes; after each the program's memory, threads
and windows have settled and it still draws and ends with 0."""
import os
import time

from harness.checks import check
from harness.desktops import CLIENT_SIZE
from harness.waiting import until
from steps import PATIENCE, close_and_expect_zero, close_box, expect_moving, expect_picture, open_box


# How much a program's resident memory may grow once it has settled.
MEMORY_GROWTH_KIB = 4096


def case_soak(desktop):
    """Animating for a long stretch, the program's memory, threads and open
    files settle and it keeps drawing to the end. TRIVOLAN_SOAK_SECONDS sets
    the length (60 by default)."""
    seconds = float(os.environ.get('TRIVOLAN_SOAK_SECONDS', '60'))
    program = desktop.start()
    # (working set in KiB and threads as Windows reports them, and open file
    # descriptors of its Linux process, which Windows cannot tell: Wine
    # reports no handle count)
    samples = []
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        windows = program.windows_process()
        samples.append((windows['working-set'], windows['threads'], desktop.open_files(program)))
        time.sleep(min(5.0, seconds / 12))
    # Halfway the program has settled, mostly: Wine's heap and Mesa's
    # caches grow over the first frames, for up to a minute under the
    # 64-bit Wine.
    settled = samples[len(samples) // 2]
    later = samples[len(samples) // 2:]
    growth = [max(sample[i] for sample in later) - settled[i] for i in range(3)]
    for what, i, unit in [('working set', 0, ' KiB'), ('threads', 1, ''), ('descriptors', 2, '')]:
        print(f'soak: {seconds:.0f} s, {what} {samples[0][i]}{unit} at start, {settled[i]}{unit} '
              f'halfway, {samples[-1][i]}{unit} at the end; largest growth after settling '
              f'{growth[i]}{unit}')
    print('soak: working set KiB every sample: ' + ' '.join(str(sample[0]) for sample in samples))
    # The 64-bit program grows in steps of a megabyte or so over its first
    # minute before it stays flat, and some of that growth may fall in the
    # second half of a minute's soak: the allowance takes a few such steps.
    # A leak keeps on growing: over an hour it shows far beyond this.
    check(growth[0] < MEMORY_GROWTH_KIB,
          f'the working set grew by {growth[0]} KiB after settling')
    # Wine starts a helper thread or opens a file now and then; a leak keeps on.
    check(growth[1] <= 2, f'threads grew by {growth[1]} after settling')
    check(growth[2] <= 4, f'open file descriptors grew by {growth[2]} after settling')
    expect_moving(desktop, 'at the end of the soak')
    close_and_expect_zero(desktop, program)


def expect_recovery(desktop, program, width, height, what):
    """After a rough run a real resize gives the right picture again, it turns
    on, and the program still ends with 0."""
    desktop.probe('show', 'restore')
    desktop.probe('client-size', width, height)
    expect_picture(desktop, width, height)
    expect_moving(desktop, f'after the {what}')
    close_and_expect_zero(desktop, program)


def rough_run(desktop, request, count, seed, timeout, what, size):
    """The probe's rough run (its storm or barrage request, of count steps
    from the seed) on a freshly started program: the window survives it,
    and recovers at the given client size."""
    program = desktop.start()
    code, output = desktop.probe(request, count, seed, timeout=timeout)
    check(code == 0, f'the window did not survive the {what}')
    print(output.strip())
    expect_recovery(desktop, program, *size, what)


def case_resize_storm(desktop):
    steps = int(os.environ.get('TRIVOLAN_STORM_STEPS', '400'))
    rough_run(desktop, 'storm', steps, 1234, 120 + steps // 2, 'resize storm', CLIENT_SIZE)


def case_message_barrage(desktop):
    messages = int(os.environ.get('TRIVOLAN_BARRAGE_MESSAGES', '5000'))
    # Random sizes reached the window too; a real resize sets it straight.
    rough_run(desktop, 'barrage', messages, 4321, 120 + messages // 50, 'message barrage', (600, 450))


def settled_window_count(desktop, expected, within=PATIENCE):
    """The main thread's window count once it reaches the expected one, or
    what it still is after the given seconds: a closed box is hidden first
    and destroyed a moment later, a window left behind stays."""
    seen = []

    def settled():
        seen.append(desktop.probe('windows')[1].strip())
        return seen[-1] == expected
    until(settled, within, None, pause=0.1)
    return seen[-1]


def case_box_cycles(desktop):
    """Version boxes opened and closed many times by accelerator: each one
    closes, leaves no window behind, and the picture resumes every time."""
    cycles = int(os.environ.get('TRIVOLAN_BOX_CYCLES', '30'))
    program = desktop.start()
    windows_before = desktop.probe('windows')[1].strip()
    resident = []
    for cycle in range(cycles):
        open_box(desktop, 'alt+question' if cycle % 2 else 'alt+slash')
        close_box(desktop, 'Escape' if cycle % 3 else 'Return')
        windows = settled_window_count(desktop, windows_before)
        check(windows == windows_before,
              f'{windows} windows after box {cycle + 1}, {windows_before} before the first')
        resident.append(program.working_set_kib())
        expect_moving(desktop, f'after box {cycle + 1}')
    # Wine's heap grows in steps of about a megabyte; a leak keeps growing.
    growth = resident[-1] - resident[len(resident) // 3]
    print(f'box cycles: {cycles}, working set {resident[0]} KiB after the first, {resident[-1]} KiB '
          f'after the last; growth after a third {growth} KiB')
    check(growth < MEMORY_GROWTH_KIB, f'the working set grew by {growth} KiB over the box cycles')
    close_and_expect_zero(desktop, program)
