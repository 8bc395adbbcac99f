"""The cases of the main window and its picture: it opens under its title
at its size with the triangle centred in it, turns at the right rate, keeps
it whole at other sizes, on a crowded screen and back from the taskbar, and
without OpenGL shows none."""
from harness.checks import check
from harness.desktops import CLIENT_SIZE
from harness.pictures import YELLOW
from harness.triangle import turn_between
from steps import (PATIENCE, as_the_desktop_shows, close_and_expect_zero, close_box, exit_by_menu, expect_picture,
                   open_box)
from turning import DEGREES_PER_SECOND, describe, expect_turning, measured_readings, phase, turning_rate


def case_opens(desktop):
    program = desktop.start()
    geometry = program.geometry()
    check(geometry['iconic'] == (0,), 'the window opened minimised')
    expect_picture(desktop, *CLIENT_SIZE)
    close_and_expect_zero(desktop, program)


# The title of the program's window, its string table's STR_WINDOW_TITLE.
WINDOW_TITLE = 'trivolan'


def case_title(desktop):
    """The window's title as the desktop shows it in the caption and the
    taskbar, read by another program: the program's own, not its class's."""
    program = desktop.start()
    code, text = desktop.probe('title')
    check(code == 0, f'the probe could not read the window\'s title: {text.strip()}')
    title, expected = text.rstrip('\r\n'), as_the_desktop_shows(desktop, WINDOW_TITLE)
    check(title == expected, f'the window is titled {title!r}, not {expected!r}')
    close_and_expect_zero(desktop, program)


def case_turns(desktop):
    program = desktop.start()
    expect_turning(desktop, '')
    close_and_expect_zero(desktop, program)


def case_arguments_change_nothing(desktop):
    program = desktop.start('--fullscreen', '/s', 'C:\\no\\such\\file.txt', '-')
    expect_picture(desktop, *CLIENT_SIZE)
    close_and_expect_zero(desktop, program)


def case_resize(desktop):
    program = desktop.start()
    # Narrow enough to be taller than wide, wide enough for the turning triangle.
    for width, height in [(800, 400), (450, 600), CLIENT_SIZE]:
        desktop.probe('client-size', width, height)
        expect_picture(desktop, width, height)
    close_and_expect_zero(desktop, program)


# How long minimize keeps the window in the taskbar.
TIME_AWAY = 1.3


def case_minimize(desktop):
    program = desktop.start()
    expect_picture(desktop, *CLIENT_SIZE)  # the first frames
    before = measured_readings(desktop, 1.0)
    desktop.probe('show', 'minimize')
    check(desktop.probe('wait-iconic', int(PATIENCE * 1000))[0] == 0,
          f'the window did not minimise in {PATIENCE:.0f} s')
    # Away long enough that a clock stopped meanwhile would show (72 degrees
    # a second), and minimised all that time: the probe waits that long for
    # it to be otherwise.
    check(desktop.probe('wait-not-iconic', int(TIME_AWAY * 1000))[0] != 0,
          f'the window did not stay minimised for {TIME_AWAY} s')
    desktop.probe('show', 'restore')
    # Back from the taskbar the whole picture is drawn again before it is judged.
    expect_picture(desktop, *CLIENT_SIZE)
    # Two seconds, as for a fresh window: on a crowded machine a restored
    # window's first frames come unevenly, and one second of them can lie.
    after = measured_readings(desktop, 2.0)
    # The picture goes on at the angle of the current time, so readings before
    # and after stand on the same line of angle against time.
    miss = abs(turn_between(phase(before), phase(after)))
    check(miss < 15, f'after restoring the triangle is {miss:.1f} degrees off the current angle'
                     f' (before: {describe(before)}; after: {describe(after)})')
    rate = turning_rate(after)
    check(abs(rate - DEGREES_PER_SECOND) < 10, f'after restoring it turns at {rate:.1f} degrees a second')
    close_and_expect_zero(desktop, program)


def case_without_opengl(desktop):
    """On an X server without GLX no rendering context can be made: the window
    still opens and works, it just shows no triangle."""
    program = desktop.start()

    def expect_no_triangle(when):
        # Each look follows passes of the message loop that would have
        # drawn, had there been a context to draw with.
        client, _ = desktop.picture()
        check((client.width, client.height) == CLIENT_SIZE,
              f'{when} the client area is not {CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}')
        check(client.count(YELLOW) == 0, f'{when} a triangle was drawn without OpenGL')

    expect_no_triangle('once the window opened')
    open_box(desktop, 'alt+question')
    close_box(desktop, 'Escape')
    expect_no_triangle('after the box closed')
    open_box(desktop, 'a', menu=('alt+h', 'Help'))
    close_box(desktop, 'Return')
    expect_no_triangle('after the second box closed')
    exit_by_menu(desktop, program)


# A taskbar's height, and where windows started one after another cascade
# down to: ten of them, a caption's height and a border apart.
TASKBAR_HEIGHT = 40


CASCADED = (260, 260)


def work_area(desktop):
    """(left, top, right, bottom) of the work area, and the screen's size."""
    code, text = desktop.probe('work-area')
    check(code == 0, 'the probe could not read the work area')
    values = {line.split()[0]: [int(n) for n in line.split()[1:]] for line in text.splitlines()}
    left, top, width, height = values['work-area']
    return (left, top, left + width, top + height), tuple(values['screen'])


def window_rectangle(program):
    left, top, width, height = program.geometry()['window']
    return left, top, left + width, top + height


def case_crowded_screen(desktop):
    """A screen with a taskbar along its bottom edge, and the main window
    opened low, where windows started one after another cascade to, reaching
    over the taskbar: before the window is resized or its picture read it is
    moved within the work area, so that each size shows whole, the tallest
    (450x600, some 660 pixels with the frame) too."""
    code, said = desktop.taskbar(TASKBAR_HEIGHT)
    print(said.strip())
    check(code == 0, f'no taskbar took {TASKBAR_HEIGHT} pixels off the work area: {said.strip()}')
    work, screen = work_area(desktop)
    print(f'screen {screen[0]}x{screen[1]}, work area {work}')
    program = desktop.start()
    # As low as the cascade puts it, and at least low enough to reach over
    # the taskbar on a taller screen.
    height = window_rectangle(program)[3] - window_rectangle(program)[1]
    desktop.probe('move', CASCADED[0], max(CASCADED[1], work[3] - height + TASKBAR_HEIGHT))
    placed = window_rectangle(program)
    check(placed[3] > work[3], f'the window at {placed} does not reach over the taskbar at {work[3]}')
    # The picture at the size it opened at, then at new sizes.
    for step, (width, height) in enumerate([CLIENT_SIZE, (800, 400), (450, 600), CLIENT_SIZE]):
        if step > 0:
            desktop.probe('client-size', width, height)
        expect_picture(desktop, width, height)
        at = window_rectangle(program)
        check(work[0] <= at[0] and work[1] <= at[1] and at[2] <= work[2] and at[3] <= work[3],
              f'at {width}x{height} the window lies at {at}, not within the work area {work}')
    close_and_expect_zero(desktop, program)
