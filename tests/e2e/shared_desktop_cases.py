"""The cases of a desktop the cases share with the developer, as a Windows
host's is: another trivolan open beside the case's is neither judged, typed
into, moved nor closed, and a probe killed with its taskbar up leaves the
work area as the case found it."""
from harness.checks import check
from harness.desktops import CLIENT_SIZE
from steps import PATIENCE, close_and_expect_zero, close_box, expect_picture, open_box
from window_cases import TASKBAR_HEIGHT

# Where the other trivolan's window is put: over part of the case's.
ELSEWHERE = (120, 90)


def case_beside_another_trivolan(desktop):
    """Another trivolan.exe, of a process of its own, is open when the case
    starts and comes in front of the case's window: the checks find the
    case's program by its process and judge, type into, resize and close that
    one alone, and the other is still running afterwards, where it was, at
    its size, with no box open, and still shown."""
    other = desktop.start_beside()
    # Apart from where the case's opens, so that a move of the wrong window shows.
    other.ask('move', *ELSEWHERE)
    program = desktop.start()
    # The case's window, new, comes in front first; only then is the other
    # brought over it, so that the new one's own activation cannot come after.
    check(desktop.probe('wait-front', int(PATIENCE * 1000))[0] == 0,
          'the case\'s new trivolan never came in front')
    code, said = other.ask('front', int(PATIENCE * 1000))
    check(code == 0, f'the other trivolan did not come in front: {said.strip()}')
    check(desktop.probe('wait-front', 0)[0] != 0, 'the other trivolan came in front, but so is the case\'s')
    where = other.geometry()
    print(f'the other trivolan, process {other.windows_pid}: {where}; the case\'s, process'
          f' {program.windows_pid}: {program.geometry()}')
    open_box(desktop, 'alt+question')
    close_box(desktop, 'Escape')
    expect_picture(desktop, *CLIENT_SIZE)
    desktop.probe('client-size', 800, 400)
    expect_picture(desktop, 800, 400)
    close_and_expect_zero(desktop, program)
    check(other.ended() is None, 'the other trivolan ended with the case\'s')
    check(other.ask('wait-window', 0)[0] == 0, 'the other trivolan\'s window is no longer shown')
    check(other.ask('wait-box', 'absent', 0)[0] == 0, 'a version box is open over the other trivolan')
    check(other.geometry() == where, f'the other trivolan\'s window went from {where} to {other.geometry()}')
    other.kill()
    check(other.ended() is not None, 'the other trivolan did not end when the case ended it')


def case_probe_killed(desktop):
    """The probe is killed with its taskbar up, as a question's deadline or
    CTest's timeout kills it: the probe started afresh finds the case's
    program again, and the work area is as it was before the taskbar, which
    the killed probe could not set back itself; the desktop, which recorded
    it before the taskbar, sets it back. (Wine 8 keeps a work area so set for
    the process that set it alone, and takes it away with that process; on
    Windows it is the desktop's, and would stay narrowed.) Another trivolan
    is open beside the case's, so that the probe started afresh finds the
    case's only by being told its process again."""
    desktop.start_beside()
    program = desktop.start()
    before = desktop.work_area_set()
    code, said = desktop.taskbar(TASKBAR_HEIGHT)
    print(said.strip())
    check(code == 0, f'no taskbar took {TASKBAR_HEIGHT} pixels off the work area: {said.strip()}')
    narrowed = desktop.work_area_set()
    check(narrowed[1] + narrowed[3] <= before[1] + before[3] - TASKBAR_HEIGHT,
          f'with the taskbar up the work area is {narrowed}, as before it ({before})')
    desktop.kill_probe()
    expect_picture(desktop, *CLIENT_SIZE)
    after = desktop.work_area_set()
    check(after == before, f'after the probe was killed the work area is {after}, not {before} as before')
    close_and_expect_zero(desktop, program)
