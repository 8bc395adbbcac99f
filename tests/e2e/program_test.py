#!/usr/bin/env python3
"""End-to-end checks of the real trivolan.exe, as a user sees and drives it:
looked at in pictures of the screen, driven with keystrokes and, for the
rough runs, by a small program of the tests' own. desktop.py says how.

    program_test.py CASE BUILD_DIR            in the test session that
                                              TRIVOLAN_SESSION names
    program_test.py --windows CASE BUILD_DIR  the Windows way: on a Windows
                                              desktop, or on Linux in that
                                              session with each program
                                              started by Wine's loader
    program_test.py --list [--build=FACTS]    the cases as CTest registers them,
                                              a line each (CASES says what the
                                              columns hold); with FACTS (of
                                              BUILD_FACTS, joined by commas)
                                              those of a build that has them
    program_test.py --registered CTEST BUILD_DIR --build=FACTS [--windows]
                                              the build's tests of that way
                                              are those cases, registered so
"""
import cmath
import json
import math
import os
import re
import subprocess
import sys
import time
from pathlib import Path
from typing import Callable, NamedTuple

from desktop import (CLIENT_SIZE, GREY, ON_WINDOWS, YELLOW, Failure, SessionDesktop, Triangle, WindowsDesktop,
                     WineFailure, area_for_height, check, turn_between)

DEGREES_PER_SECOND = 72.0


# How long a check waits for the picture or state it expects after an
# action: a machine running several times its cores' load may take seconds to
# draw a window at a new size or to bring it back from the taskbar.
PATIENCE = 30.0


def expect_picture(desktop, width, height, within=PATIENCE):
    """The client area is light grey with the whole triangle centred in it,
    equilateral and at the size the client height gives it, in a picture
    taken within the given seconds. Returns the triangle; on a miss, says what
    the last picture showed."""
    deadline = time.monotonic() + within
    while True:
        client, _ = desktop.picture()
        try:
            return expect_picture_in(client, width, height)
        except Failure as miss:
            if time.monotonic() > deadline:
                raise Failure(f'{miss} (the last of the pictures of {within:.0f} s)')
        time.sleep(0.1)


def expect_picture_in(client, width, height):
    check((client.width, client.height) == (width, height),
          f'client area {client.width}x{client.height}, expected {width}x{height}')
    for x, y in [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)]:
        check(client.pixel(x, y) == GREY, f'pixel {x},{y} is {client.pixel(x, y)}, not grey')
    triangle = Triangle(client)
    expected = area_for_height(height)
    check(abs(triangle.pixels - expected) < 0.03 * expected,
          f'triangle of {triangle.pixels} pixels, expected about {expected:.0f}')
    check(abs(triangle.centre[0] - (width - 1) / 2) < 2 and
          abs(triangle.centre[1] - (height - 1) / 2) < 2,
          f'triangle centred at {triangle.centre}, not in the middle')
    check(triangle.anisotropy < 0.02, f'triangle distorted ({triangle.anisotropy:.3f})')
    return triangle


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
    pictures, readings = [], []
    deadline = time.monotonic() + limit
    while span_of_close_readings(readings) < seconds:
        check(time.monotonic() < deadline,
              f'no {seconds} s of pictures of new frames less than {LONGEST_STEP} s apart in'
              f' {limit} s (pictures: {describe(pictures)})')
        pictures += corner_readings(desktop, 4, 0.1)
        readings = new_frames(pictures)
    return readings


def phase(readings):
    """Where the triangle stands at time 0 if it turns at the right rate,
    averaged over the readings (on the circle of 120 degrees)."""
    mean = sum(cmath.exp(1j * math.radians(3 * (corner - DEGREES_PER_SECOND * taken)))
               for taken, corner in readings)
    return math.degrees(cmath.phase(mean)) / 3 % 120


def describe(readings):
    start = readings[0][0] if readings else 0
    return ', '.join(f'{taken - start:.2f}s {corner:.1f}' for taken, corner in readings)


def client_bytes(desktop):
    return desktop.picture()[0].rgb


BOX_CAPTION = 'ﾊﾞｰｼﾞｮﾝ情報'


def as_the_desktop_shows(desktop, text):
    """A text of the program's resources as its windows show it: the program
    uses the 8-bit functions, so a dialog's caption passes through the
    desktop's ANSI code page (932 on a Japanese desktop, where it is whole;
    on a Western one its Japanese characters become question marks)."""
    code_page = desktop.screen()['code-page']
    return text.encode(f'cp{code_page}', errors='replace').decode(f'cp{code_page}')


def expect_in_front(desktop, what):
    """The main window is the one in front, where keys go, within the checks'
    patience (after a box the system gives it back its place a moment after
    the box has gone)."""
    check(desktop.probe('wait-front', int(PATIENCE * 1000))[0] == 0,
          f'the trivolan window is not in front {what} after {PATIENCE:.0f} s')


def open_menu(desktop, key, name):
    """The key, typed to the main window, opens its menu of that name, where
    the next key goes."""
    in_front_unless(desktop, lambda _: False, f'for {key}')
    desktop.keys(key)
    check(desktop.probe('wait-menu', int(PATIENCE * 1000))[0] == 0,
          f'{key} did not open the {name} menu in {PATIENCE:.0f} s')


def reopen_menu(desktop, key, name):
    """Opens the menu of that name by its key where it is not open (a key
    typed again goes to the menu where the first one went)."""
    if desktop.probe('wait-menu', 0)[0] != 0:
        open_menu(desktop, key, name)


# A key that took no effect within this many seconds is typed again.
RETYPE_AFTER = 5.0


def type_until(desktop, key, done, what, ready):
    """Types the key, once ready() is true, until done(milliseconds) sees it
    take effect within that time. A key that a busy desktop lost (Wine may
    resynchronise the keyboard's state from the X server's, which knows
    nothing of keys sent with SendInput) changes nothing: it is typed again
    each RETYPE_AFTER seconds, within the checks' patience. ready() is false
    once the key has taken effect late, while the next try waited for it."""
    deadline = time.monotonic() + PATIENCE
    while ready():
        desktop.keys(key)
        if done(int(RETYPE_AFTER * 1000)):
            return
        check(time.monotonic() < deadline, f'{key} did not {what} in {PATIENCE:.0f} s')
        print(f'{key} did not {what} in {RETYPE_AFTER:.0f} s; typing it again')


def awaited(desktop, *request):
    """A done() for type_until: whether the probe's wait request (wait-gone,
    wait-box present, ...) sees its state within the milliseconds given."""
    return lambda milliseconds: desktop.probe(*request, milliseconds)[0] == 0


def open_box(desktop, key, menu=None):
    """The key, typed once the main window is in front (with menu, a key and
    a name, once that menu is open), opens the box."""
    present = awaited(desktop, 'wait-box', 'present')
    type_until(desktop, key, present, 'open the version box', in_front_for(desktop, key, present, menu))
    code, caption = desktop.probe('wait-box', 'present', int(PATIENCE * 1000))
    check(code == 0, f'the version box that {key} opened went away')
    expected = as_the_desktop_shows(desktop, BOX_CAPTION)
    check(caption.strip() == expected, f'the box is captioned {caption.strip()!r}, not {expected!r}')


def close_box(desktop, key):
    """The key closes the box, and the main window comes back to the front,
    where the next keys go (the system gives it back its place a moment after
    the box has gone)."""
    absent = awaited(desktop, 'wait-box', 'absent')
    type_until(desktop, key, absent, 'close the version box', lambda: not absent(0))
    expect_in_front(desktop, f'after {key} closed the box')


def expect_moving(desktop, what, within=10.0):
    """The picture changes within the given seconds of the first look (a
    frame takes milliseconds; the allowance is for a busy machine)."""
    deadline = time.monotonic() + within
    first = client_bytes(desktop)
    while True:
        time.sleep(min(0.2, within))
        if client_bytes(desktop) != first:
            return
        check(time.monotonic() < deadline, f'the picture stands still {what}')


def expect_still(desktop, what, spell=0.6, within=10.0):
    """The picture stands still for a spell within the given seconds. A paint
    asked for just before the box opened may still draw one frame after it;
    an animation that goes on changes the picture with every frame."""
    deadline = time.monotonic() + within
    before = client_bytes(desktop)
    while True:
        time.sleep(spell)
        now = client_bytes(desktop)
        if now == before:
            return
        check(time.monotonic() < deadline, f'the picture moves {what}')
        before = now


# Wine's server gives a process one second to leave once its last Windows
# thread has ended, and then kills it: on a busy machine the Linux exit status
# of a program that ended with 0 can be that of SIGKILL, as tools/lib/wine_run.sh's
# shell gives it (128 + 9) or as Python gives it for Wine's loader started
# directly (-9).
KILLED_BY_WINE = (128 + 9, -9)


def close_and_expect_zero(desktop, program, key='alt+F4', menu=None):
    """The key, typed once the main window is in front (with menu, a key and
    a name, once that menu is open), ends the program, with exit code 0 as
    Windows reports it to another process (the probe holds the program's
    process and reads it)."""
    check(desktop.probe('watch-exit')[0] == 0, 'the probe cannot open the trivolan process')
    gone = awaited(desktop, 'wait-gone')
    type_until(desktop, key, gone, 'close the trivolan window', in_front_for(desktop, key, gone, menu))
    expect_exit_code_zero(desktop, program, key)


def in_front_for(desktop, key, done, menu=None):
    """A ready() for type_until: true once the main window is in front (with
    menu, a key and a name, and that menu open in it), false once done(0)."""
    def ready():
        if not in_front_unless(desktop, done, f'for {key}'):
            return False
        if menu:
            reopen_menu(desktop, *menu)
        return True
    return ready


def in_front_unless(desktop, done, what):
    """True once the main window is in front, False once done(0) is. Where
    another program's window is in front, the probe brings the program's in
    front of it, as a person would click it (the probe's front)."""
    deadline = time.monotonic() + PATIENCE
    while (answer := desktop.probe('front', 1000))[0] != 0:
        if done(0):
            return False
        check(time.monotonic() < deadline,
              f'the trivolan window is not in front {what} after {PATIENCE:.0f} s: {answer[1].strip()}')
    return True


def exit_by_menu(desktop, program):
    """File > exit by the keyboard ends the program with 0: the menu opened by
    its mnemonic (again where it has closed meanwhile), then the item's."""
    close_and_expect_zero(desktop, program, 'x', menu=('alt+f', 'File'))


def expect_exit_code_zero(desktop, program, key):
    """The program, watched by the probe, ends after the key with exit code 0."""
    status = program.exit_code()
    answer, text = desktop.probe('exit-code', int(PATIENCE * 1000))
    check(answer == 0, f'no exit code for trivolan.exe after {key}')
    code = int(text.strip())
    check(code == 0, f'exit code {code} after {key}')
    if status in KILLED_BY_WINE and not ON_WINDOWS:
        print(f'after {key} trivolan.exe ended with exit code 0 and Wine\'s server then killed'
              ' its lingering process')
    elif status != 0:
        raise WineFailure(f'Wine gave exit status {status} for a program that ended with 0')


# -- cases --------------------------------------------------------------------
# Each case takes a desktop (desktop.py) and runs the same way on all of them
# unless it says otherwise.

def case_opens(desktop):
    program = desktop.start()
    geometry = program.geometry()
    check(geometry['iconic'] == (0,), 'the window opened minimised')
    expect_picture(desktop, *CLIENT_SIZE)
    close_and_expect_zero(desktop, program)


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


def case_turns(desktop):
    program = desktop.start()
    expect_turning(desktop, '')
    close_and_expect_zero(desktop, program)


def case_version_box(desktop):
    program = desktop.start()
    for open_key, close_key in [('alt+question', 'Escape'), ('alt+slash', 'Return')]:
        open_box(desktop, open_key)
        check(desktop.probe('enabled')[1].strip() == '0', 'the main window takes input under the box')
        expect_still(desktop, 'while the box is open')
        desktop.keys('alt+slash')  # a second box cannot open over the first
        code, _ = desktop.probe('wait-box', 'present', 1000)
        check(code == 0, 'the box went away')
        close_box(desktop, close_key)
        check(desktop.probe('enabled')[1].strip() == '1', 'the main window stays disabled')
        expect_moving(desktop, f'after {close_key} closed the box')
    close_and_expect_zero(desktop, program)


def case_menu(desktop):
    """Help > version opens the box by the menu's mnemonics, and a click on
    its OK button closes it; File > exit, clicked, ends the program with 0."""
    program = desktop.start()
    open_box(desktop, 'a', menu=('alt+h', 'Help'))
    click_until(desktop, ['click-box', IDOK], ['wait-box', 'absent', 3000], 'clicking OK')
    check(desktop.probe('watch-exit')[0] == 0, 'the probe cannot open the trivolan process')
    # A window that comes to the front closes any menu open in it: the menu
    # is clicked once the main window is back in front.
    expect_in_front(desktop, 'after the box closed')
    # File, then its item; where the menu closed without the item taking
    # the click, it is opened again.
    deadline = time.monotonic() + PATIENCE
    while True:
        click_until(desktop, ['click-menu'], ['wait-menu', 3000], 'clicking File')
        desktop.probe('click-popup')
        if desktop.probe('wait-gone', 3000)[0] == 0:
            break
        check(time.monotonic() < deadline, f'clicking File > exit did nothing in {PATIENCE:.0f} s')
    expect_exit_code_zero(desktop, program, 'clicking File > exit')


IDOK = 1


def click_until(desktop, click, until, what, within=PATIENCE):
    """Clicks (a probe request) until the probe sees the outcome (a waiting
    request): a click that a busy desktop lost, or that came before the
    place could take it, is made again; one that took effect leaves nothing
    to click."""
    deadline = time.monotonic() + within
    while True:
        desktop.probe(*click)
        if desktop.probe(*until)[0] == 0:
            return
        check(time.monotonic() < deadline, f'{what} did nothing in {within:.0f} s')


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


def case_measures_itself(desktop):
    """The process the checks read (memory, threads, files) is the program's
    own, and it is gone once the program has ended.

    Windows tells which process holds the main window, and the checks read
    that one: it must run the built trivolan.exe, hold the window's thread
    and, once the program has ended, have ended too. In a test session the
    Linux process the checks find for what only Linux tells must be that
    same one: it has mapped the built trivolan.exe and holds what Windows
    reports as the window's process's working set (a launcher, or `wine`,
    holds a few MB of its own and nothing of the program's)."""
    program = desktop.start()
    windows = program.windows_process()
    expected = desktop.windows_path(program.image)
    print(f'trivolan.exe as Windows reports it: {windows}')
    check(windows.get('image', '').lower() == expected.lower(),
          f'the window belongs to process {windows["pid"]}, which runs {windows.get("image")},'
          f' not {expected}')
    check(windows['window-thread'] == 1, f'process {windows["pid"]} does not hold the window\'s thread')
    check(windows['working-set'] > 0 and windows['threads'] >= 1,
          f'no working set or threads for process {windows["pid"]}: {windows}')
    if ON_WINDOWS:
        check(windows['pid'] == program.process.pid,
              f'the window belongs to process {windows["pid"]}, not to {program.process.pid},'
              ' which was started')
    linux = None
    if isinstance(desktop, SessionDesktop):
        linux = desktop.linux_pid(program)
        check(desktop.has_mapped(linux, program.image), f'process {linux} has not mapped {program.image.resolve()}')
        resident, working_set = desktop.resident_kib(program), program.working_set_kib()
        print(f'its Linux process {linux}: {resident} KiB resident; working set {working_set} KiB')
        check(abs(resident - working_set) < 0.2 * working_set,
              f'process {linux} holds {resident} KiB, but the window\'s process {working_set} KiB:'
              ' they are not the same')
    close_and_expect_zero(desktop, program)
    deadline = time.monotonic() + PATIENCE
    while linux is not None and not desktop.process_gone(linux):
        check(time.monotonic() < deadline, f'process {linux} outlived trivolan.exe by {PATIENCE:.0f} s')
        time.sleep(0.1)


def case_behind_another_window(desktop):
    """Another program's window over the main window, in front of it, at the
    start and again later: the keys still reach the program, whose window the
    probe brings in front first, as a program on a Windows desktop may; the
    version box opens and closes by them, the picture shows whole once the
    window is in front, and Alt+F4 ends the program with 0."""
    program = desktop.start()
    cover = desktop.cover()
    check(desktop.probe('wait-front', 0)[0] != 0, 'the cover came in front, but so is the trivolan window')
    open_box(desktop, 'alt+question')
    close_box(desktop, 'Escape')
    expect_picture(desktop, *CLIENT_SIZE)
    cover.front()
    check(desktop.probe('wait-front', 0)[0] != 0, 'the cover came in front again, but so is the trivolan window')
    close_and_expect_zero(desktop, program)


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
    code, said = desktop.probe('taskbar', TASKBAR_HEIGHT)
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


def case_failed_start(desktop):
    """A start whose main window is refused ends at once with exit code 1 and
    shows nothing; the same program started plainly shows its window. A
    helper of the tests' own (tests/start/failed_start.cpp) starts trivolan.exe
    both ways, refusing its windows with a hook, and says what it saw."""
    code, output = desktop.run('failed_start.exe', desktop.windows_path(desktop.build / 'trivolan.exe'))
    print(output.strip())
    check(re.search(r'^refused start: ended after [0-9]+ ms with exit code 1, no window shown\r?$',
                    output, re.MULTILINE) is not None,
          'the refused start did not end by itself with exit code 1 and no window')
    check(re.search(r'^plain start: its window shown', output, re.MULTILINE) is not None,
          'the plain start showed no window')
    check(code == 0 or (code in KILLED_BY_WINE and not ON_WINDOWS),
          f'failed_start.exe ended with {code}')


# -- the calendar clock moved while the program runs -----------------------------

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


# -- long and rough runs ---------------------------------------------------------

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
    # Halfway the program has settled, mostly: the 64-bit Wine 10 takes close
    # to a minute to reach its size (117,484 KiB at the start, 119,532 KiB
    # from 55 s on, flat after that, in a run of 200 s).
    settled = samples[len(samples) // 2]
    later = samples[len(samples) // 2:]
    growth = [max(sample[i] for sample in later) - settled[i] for i in range(3)]
    for what, i, unit in [('working set', 0, ' KiB'), ('threads', 1, ''), ('descriptors', 2, '')]:
        print(f'soak: {seconds:.0f} s, {what} {samples[0][i]}{unit} at start, {settled[i]}{unit} '
              f'halfway, {samples[-1][i]}{unit} at the end; largest growth after settling '
              f'{growth[i]}{unit}')
    print('soak: working set KiB every sample: ' + ' '.join(str(sample[0]) for sample in samples))
    # The 64-bit program grows by some 4 MB over its first minutes before it
    # stays flat (in an hour's soak under Wine 8: 103,236 KiB at the start,
    # 107,348 KiB after 20 minutes and 107,236 KiB at the end), in steps of
    # half a megabyte to 1.5 MB at any time within the first minute; up to
    # 2,048 KiB of that came in the second half of a minute's soak. A leak
    # keeps on growing: over an hour it shows far beyond this.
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


def case_resize_storm(desktop):
    program = desktop.start()
    steps = int(os.environ.get('TRIVOLAN_STORM_STEPS', '400'))
    code, output = desktop.probe('storm', steps, 1234, timeout=120 + steps // 2)
    check(code == 0, 'the window did not survive the resize storm')
    print(output.strip())
    expect_recovery(desktop, program, *CLIENT_SIZE, 'resize storm')


def case_message_barrage(desktop):
    program = desktop.start()
    messages = int(os.environ.get('TRIVOLAN_BARRAGE_MESSAGES', '5000'))
    code, output = desktop.probe('barrage', messages, 4321, timeout=120 + messages // 50)
    check(code == 0, 'the window did not survive the message barrage')
    print(output.strip())
    # Random sizes reached the window too; a real resize sets it straight.
    expect_recovery(desktop, program, 600, 450, 'message barrage')


def settled_window_count(desktop, expected, within=PATIENCE):
    """The main thread's window count once it reaches the expected one, or
    what it still is after the given seconds: a closed box is hidden first
    and destroyed a moment later, a window left behind stays."""
    deadline = time.monotonic() + within
    while True:
        windows = desktop.probe('windows')[1].strip()
        if windows == expected or time.monotonic() > deadline:
            return windows
        time.sleep(0.1)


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


# -- the settings of other machines ---------------------------------------------
# Each case runs in a session set up for its setting (the settings of its
# entry in CASES), and first makes sure that the setting is in
# force, so that none can pass on the usual 24-bit screen, US keyboard and
# 96 DPI.

# Keyboards as their users type on them: keys whose keysyms only that layout
# gives (keycode: keysyms unshifted and shifted), and the keys that type
# Alt+/ and Alt+?, named as the layout's user presses them.
KEYBOARDS = {
    # The key right of 0 is ß; / is Shift+7 and ? is Shift+ß.
    'de': {'marks': {20: ('ssharp', 'question'), 16: ('7', 'slash')},
           'version_keys': ['alt+shift+7', 'alt+shift+ssharp']},
    # The key left of the right Shift (\ and _) and the one left of 1
    # (Zenkaku_Hankaku), which a US keyboard lacks; / and ? share the key right
    # of the full stop, ? shifted.
    'jp106': {'marks': {97: ('backslash', 'underscore'), 49: ('Zenkaku_Hankaku', 'Kanji'),
                        61: ('slash', 'question')},
              'version_keys': ['alt+slash', 'alt+shift+slash']},
}


def settings_keyboard(desktop, layout):
    """On the layout's keyboard both accelerators, typed as its user types
    them, open the version box, and File > exit by its mnemonics ends the
    program with 0."""
    keyboard = KEYBOARDS[layout]
    for keycode, expected in keyboard['marks'].items():
        found = tuple(desktop.key_symbols(keycode)[:2])
        check(found == expected, f'keycode {keycode} gives {found}, not {expected}:'
                                 f' the {layout} keyboard is not in force')
    program = desktop.start()
    for open_key, close_key in zip(keyboard['version_keys'], ['Escape', 'Return']):
        open_box(desktop, open_key)
        close_box(desktop, close_key)
    exit_by_menu(desktop, program)


def box_texts(desktop):
    """What the probe measures of the open version box (see its box-texts)."""
    code, text = desktop.probe('box-texts')
    check(code == 0, 'the probe could not measure the version box')
    values, controls = {}, []
    for line in text.splitlines():
        words = line.split(' ')
        if words[0] == 'control':
            numbers = [int(words[i]) for i in (1, 2, 4, 5, 7, 8)]
            controls.append({'control': tuple(numbers[0:2]), 'copy': tuple(numbers[2:4]),
                             'text': tuple(numbers[4:6]), 'words': ' '.join(words[9:])})
        else:
            values[words[0]] = tuple(int(n) for n in words[1:])
    return values, controls


# Wine 10 scales the windows of a program that does not declare itself
# DPI-aware, as Windows does, but at 144 DPI its AdjustWindowRect then answers
# with another frame than the one it draws (650x557 for what becomes a 642x504
# client area): the program's sizing cannot come out at 640x480 there, and the
# probe's coordinates are no longer the screen's pixels. Wine 8 scales nothing.
LAST_WINE_WITHOUT_DPI_SCALING = 9


def settings_dpi(desktop, dpi):
    """At the DPI the client area keeps its size with the right picture,
    and the version box, laid out larger in a larger font, shows each of
    its texts whole."""
    major = wine_major_version()
    if major > LAST_WINE_WITHOUT_DPI_SCALING:
        raise Skipped(f'Wine {major} scales programs that are not DPI-aware itself, and its frame'
                      ' then differs from what AdjustWindowRect says (docs/wine.md, DPI)')
    program = desktop.start()
    expect_picture(desktop, *CLIENT_SIZE)
    open_box(desktop, 'alt+question')
    values, controls = box_texts(desktop)
    em, here, at_96 = values['font'][0], values['font-here'][0], values['font-at-96'][0]
    print(f'at {dpi} DPI: the screen says {values["dpi"][0]} DPI, the box is'
          f' {values["box"][0]}x{values["box"][1]}, its font {em} pixels high (the system gives'
          f' {here} for 8 points here, {at_96} at 96 DPI); controls {controls}')
    check(values['dpi'] == (dpi,), f'the screen says {values["dpi"][0]} DPI, not {dpi}')
    # The system rounds 8 points to whole pixels (MulDiv) and its font to the
    # sizes it has: the box's font is what it gives for that, and larger than
    # at 96 DPI.
    check(em == here, f'the box\'s font is {em} pixels high, not the {here} the system gives'
                      f' for 8 points at {dpi} DPI')
    check(em > at_96, f'the box\'s font is {em} pixels high, no larger than the {at_96} of 96 DPI')
    check(len(controls) == 3, f'{len(controls)} controls with texts in the box, not 3')
    for control in controls:
        check(control['copy'] == control['control'],
              f'"{control["words"]}" has a control of {control["control"]}, but the same template'
              f' lays it out as {control["copy"]} here: the box is not laid out as the probe\'s')
        check(control['text'][0] <= control['control'][0] and
              control['text'][1] <= control['control'][1],
              f'"{control["words"]}" takes {control["text"]} pixels in a control of'
              f' {control["control"]}: it is cut off')
    close_box(desktop, 'Return')
    close_and_expect_zero(desktop, program)


def settings_depth(desktop, bits):
    """On a screen of the depth the picture is right, it turns at the right
    rate, and the version box opens over a still picture and closes."""
    check(desktop.screen_depth() == bits,
          f'the screen is {desktop.screen_depth()}-bit, not {bits}-bit')
    program = desktop.start()
    expect_picture(desktop, *CLIENT_SIZE)
    expect_turning(desktop, f'{bits}-bit screen: ')
    open_box(desktop, 'alt+question')
    expect_still(desktop, 'while the box is open')
    close_box(desktop, 'Escape')
    expect_moving(desktop, 'after Escape closed the box')
    close_and_expect_zero(desktop, program)


class Case(NamedTuple):
    """An end-to-end case as CTest registers it (tests/CMakeLists.txt reads
    this table through --list). ways: 'session' runs it as program.NAME in a
    test desktop, every program started through tools/lib/wine_run.sh; 'windows' as
    windows.NAME the Windows way. builds: the builds that run it, as any of
    the facts a build has ('reference', the build the others are compared
    with; '64-bit'; 'gnu-mingw', a MinGW-w64 GCC build); none for every
    build. settings: tools/lib/test_session.sh's, for a machine set up otherwise
    than the usual 24-bit screen, US keyboard and 96 DPI. glx: whether the
    X server offers GLX. cost: CTest's COST, by way (the long ones start
    first, so that the short ones fill the time beside them, and a run ends
    on short ones). uses: what the build gives the case besides:
    'soak_seconds' (the soak's length, TRIVOLAN_SOAK_SECONDS, its COST and
    timeout), 'clock_shift' (the library that moves the calendar clock,
    TRIVOLAN_CLOCK_SHIFT)."""
    run: Callable
    ways: tuple = ('session',)
    builds: tuple = ()
    settings: tuple = ()
    glx: bool = True
    cost: dict = {}
    uses: tuple = ()


# The cases that run the Windows way too: on a Windows desktop, and here with
# every program started by Wine's loader.
BOTH_WAYS = ('session', 'windows')
CASES = {
    'opens': Case(case_opens, BOTH_WAYS),
    'turns': Case(case_turns, BOTH_WAYS, cost={'session': 10, 'windows': 20}),
    'version_box': Case(case_version_box, BOTH_WAYS, cost={'session': 10, 'windows': 10}),
    'menu': Case(case_menu, BOTH_WAYS),
    'arguments_change_nothing': Case(case_arguments_change_nothing),
    'resize': Case(case_resize, BOTH_WAYS),
    'minimize': Case(case_minimize, BOTH_WAYS, cost={'session': 20, 'windows': 20}),
    'measures_itself': Case(case_measures_itself, BOTH_WAYS),
    'failed_start': Case(case_failed_start, BOTH_WAYS),
    # A Windows desktop's own: another program's window in front, and a
    # screen crowded with a taskbar and the windows opened before.
    'behind_another_window': Case(case_behind_another_window, ('windows',)),
    'crowded_screen': Case(case_crowded_screen, ('windows',)),
    'soak': Case(case_soak, uses=('soak_seconds',)),
    'resize_storm': Case(case_resize_storm, cost={'session': 20}),
    'message_barrage': Case(case_message_barrage, cost={'session': 20}),
    'box_cycles': Case(case_box_cycles, cost={'session': 50}),
    'without_opengl': Case(case_without_opengl, glx=False),
    # The keyboards and the DPI for the program as shipped; the 16-bit screen
    # for the 64-bit build too, whose pixel formats come from the 64-bit Wine
    # and Mesa.
    'keyboard_de': Case(lambda desktop: settings_keyboard(desktop, 'de'), builds=('reference',),
                        settings=('--keyboard', 'de')),
    'keyboard_jp106': Case(lambda desktop: settings_keyboard(desktop, 'jp106'), builds=('reference',),
                           settings=('--keyboard', 'jp106')),
    **{f'dpi_{dpi}': Case(lambda desktop, dpi=dpi: settings_dpi(desktop, dpi), builds=('reference',),
                          settings=('--dpi', str(dpi), '--screen', '1920x1080'))
       for dpi in (120, 144, 192)},
    'depth_16': Case(lambda desktop: settings_depth(desktop, 16), builds=('reference', '64-bit'),
                     settings=('--depth', '16'), cost={'session': 10}),
    # The calendar clock moved while the program runs, for the GNU builds
    # (the 32-bit program and the 64-bit one), whose Wine processes preload
    # the library that moves it.
    'clock': Case(case_clock, builds=('gnu-mingw',), cost={'session': 20}, uses=('clock_shift',)),
}
BUILD_FACTS = {'reference', '64-bit', 'gnu-mingw'}
# The tests' names by way: program.NAME, windows.NAME.
TEST_PREFIX = {'session': 'program', 'windows': 'windows'}


def listing(facts=None):
    """The cases as CTest registers them, a (way, name, case) for each way of
    each: those a build with the given facts runs, or all of them."""
    return [(way, name, case) for name, case in CASES.items() for way in case.ways
            if facts is None or not case.builds or set(case.builds) & facts]


def listing_line(way, name, case):
    """WAY NAME BUILDS COST GLX USES SETTINGS...: BUILDS the facts joined by |
    (all for every build), GLX glx or no-glx, USES joined by , (- for none)."""
    return ' '.join([way, name, '|'.join(case.builds) or 'all', str(case.cost.get(way, 0)),
                     'glx' if case.glx else 'no-glx', ','.join(case.uses) or '-', *case.settings])


class Skipped(Exception):
    """The case does not apply to the Wine it runs on; CTest reports it as
    skipped, not passed."""


# What tests/CMakeLists.txt gives CTest as the end-to-end checks' SKIP_RETURN_CODE.
SKIP_EXIT_CODE = 77


def wine_major_version():
    text = subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout
    match = re.match(r'wine-(\d+)', text.strip())
    check(match is not None, f'wine --version says {text.strip()!r}')
    return int(match.group(1))


def check_registered(ctest, build, facts, way):
    """The end-to-end tests of the way that CTest has for the build (a build
    with the given facts) are the cases the table gives it, each registered
    as the table says: its command runs that case, in a session of its
    settings and GLX, with its COST, what it uses, and the skip code."""
    run = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1'],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(f'ctest --show-only failed ({run.returncode}): {run.stderr.strip()}')
        return 1
    prefix = f'{Path(build).name}.{TEST_PREFIX[way]}.'
    registered = {test['name'][len(prefix):]: test for test in json.loads(run.stdout)['tests']
                  if test['name'].startswith(prefix)}
    expected = {name: case for case_way, name, case in listing(facts) if case_way == way}
    problems = [f'{prefix}{name}: registered, but not a case of this build'
                for name in sorted(set(registered) - set(expected))]
    problems += [f'{prefix}{name}: a case of this build, not registered'
                 for name in sorted(set(expected) - set(registered))]
    for name in sorted(set(registered) & set(expected)):
        problems += [f'{prefix}{name}: {problem}'
                     for problem in registration_problems(registered[name], name, expected[name], way)]
    print('\n'.join(problems))
    print(f'{len(registered)} {way} cases registered, {len(expected)} given by the table')
    return 1 if problems else 0


def registration_problems(test, name, case, way):
    command = test.get('command', [])
    properties = {entry['name']: entry['value'] for entry in test.get('properties', [])}
    environment = dict(entry.partition('=')[::2] for entry in properties.get('ENVIRONMENT', []))
    problems = []
    runs = [i for i, word in enumerate(command) if Path(word).name == 'program_test.py']
    arguments = ['--windows', name] if way == 'windows' else [name]
    if not runs or command[runs[0] + 1:runs[0] + 1 + len(arguments)] != arguments:
        problems.append(f'its command does not run program_test.py {" ".join(arguments)}: {command}')
    if way == 'session':
        # tools/lib/test_session.sh run FOLDER ARCH OPTIONS... -- COMMAND...
        options = command[4:command.index('--')] if '--' in command else command[4:]
        wanted = list(case.settings) + ([] if case.glx else ['-extension', 'GLX'])
        if options != wanted:
            problems.append(f'its session is set up with {options}, not {wanted}')
    if properties.get('SKIP_RETURN_CODE') != SKIP_EXIT_CODE:
        problems.append(f'its SKIP_RETURN_CODE is {properties.get("SKIP_RETURN_CODE")}, not {SKIP_EXIT_CODE}')
    cost = case.cost.get(way, 0)
    if 'soak_seconds' in case.uses:
        cost = float(environment.get('TRIVOLAN_SOAK_SECONDS', 'nan'))
    if float(properties.get('COST', 0)) != cost:
        problems.append(f'its COST is {properties.get("COST", 0)}, not {cost}')
    for use, variable in [('soak_seconds', 'TRIVOLAN_SOAK_SECONDS'), ('clock_shift', 'TRIVOLAN_CLOCK_SHIFT')]:
        if (use in case.uses) != bool(environment.get(variable)):
            problems.append(f'{variable} is {"not " if use in case.uses else ""}set for it')
    return problems


USAGE = ('usage: program_test.py [--windows] CASE BUILD_DIR\n'
         '       program_test.py --list [--build=FACT,...]\n'
         '       program_test.py --registered CTEST BUILD_DIR --build=FACT,... [--windows]\n'
         f'  facts: {" ".join(sorted(BUILD_FACTS))}\n'
         + '\n'.join(f'  the {way} way: {" ".join(name for case_way, name, _ in listing() if case_way == way)}'
                     for way in TEST_PREFIX))


def build_facts(argv):
    """The facts of --build=FACT,... in argv, and argv without it; None
    when it is not given, or names a fact that is none."""
    given = [word for word in argv if word.startswith('--build=')]
    if len(given) != 1:
        return None, argv
    facts = set(filter(None, given[0][len('--build='):].split(',')))
    return (facts if facts <= BUILD_FACTS else None), [word for word in argv if word not in given]


def main(argv):
    windows = ON_WINDOWS or '--windows' in argv
    argv = [word for word in argv if word != '--windows']
    facts, rest = build_facts(argv)
    if argv == ['--list'] or (facts is not None and rest == ['--list']):
        print('\n'.join(listing_line(*entry) for entry in listing(facts)))
        return 0
    if facts is not None and len(rest) == 3 and rest[0] == '--registered' and Path(rest[2]).is_dir():
        return check_registered(rest[1], rest[2], facts, 'windows' if windows else 'session')
    way = 'windows' if windows else 'session'
    if len(argv) != 2 or argv[0] not in CASES or way not in CASES[argv[0]].ways or \
            not Path(argv[1]).is_dir():
        print(USAGE, file=sys.stderr)
        return 2
    case, build = argv
    session_folder = os.environ.get('TRIVOLAN_SESSION')
    if not ON_WINDOWS and not session_folder:
        print('program_test.py: TRIVOLAN_SESSION names no test session', file=sys.stderr)
        return 2
    if windows:
        desktop = WindowsDesktop(build, case, session_folder)
    else:
        desktop = SessionDesktop(session_folder, build)
    name = f'windows-{case}' if windows and not ON_WINDOWS else case
    desktop.forget_failure(name)
    try:
        CASES[case].run(desktop)
    except Skipped as reason:
        print(f'SKIPPED: {reason}')
        return SKIP_EXIT_CODE
    except Failure as failure:
        saved = desktop.save_failure(name)
        kind = 'WINE FAILED' if isinstance(failure, WineFailure) else 'FAILED'
        where = f' (saved {", ".join(map(str, saved))})' if saved else ''
        print(f'{kind}: {failure}{where}')
        return 1
    finally:
        desktop.end()
    print(f'{case}: passed')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
