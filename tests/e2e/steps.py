"""The steps the cases take as a user would, each judged by what the
screen and Windows show: the picture, the version box, the menus, the keys
that may need typing again on a busy desktop, and the program's end."""
import os
import time

from harness.checks import Failure, WineFailure, check
from harness.pictures import GREY
from harness.triangle import Triangle, area_for_height
from harness.waiting import until


# How long a check waits for the picture or state it expects after an
# action: a machine running several times its cores' load may take seconds to
# draw a window at a new size or to bring it back from the taskbar.
PATIENCE = 30.0
# How far from a corner of the client area the edge's pixels are judged.
CORNER_CLEARANCE = 16


def expect_picture(desktop, width, height, within=PATIENCE):
    """The client area is light grey with the whole triangle centred in it,
    equilateral and at the size the client height gives it, in a picture
    taken within the given seconds. Returns the triangle; on a miss, says what
    the last picture showed."""
    misses = []

    def right():
        client, _ = desktop.picture()
        try:
            return expect_picture_in(client, width, height)
        except Failure as miss:
            misses.append(miss)
            return None
    return until(right, within, lambda _: f'{misses[-1]} (the last of the pictures of {within:.0f} s)',
                 pause=0.1)


def expect_picture_in(client, width, height):
    check((client.width, client.height) == (width, height),
          f'client area {client.width}x{client.height}, expected {width}x{height}')
    # Grey to the edges, judged on each edge beside each corner but clear of
    # it: Windows 11 rounds a top-level window's corners (8 pixels at 100 %),
    # and its bottom ones clip the client area's corner pixels, which the
    # screen then shows as what lies behind the window.
    c = CORNER_CLEARANCE
    for x, y in [(c, 0), (0, c), (width - 1 - c, 0), (width - 1, c),
                 (c, height - 1), (0, height - 1 - c), (width - 1 - c, height - 1), (width - 1, height - 1 - c)]:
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


def open_menu(desktop, key, name, unless=lambda _: False):
    """The key, typed to the main window once it is in front, opens its menu
    of that name, where the next key goes; a key the desktop lost is typed
    again, as type_until types every key. With unless (the done() of the key
    to go to the menu), no more once that key has taken effect late."""
    menu_open = awaited(desktop, 'wait-menu')

    def ready():
        return not menu_open(0) and in_front_unless(desktop, unless, f'for {key}') and not unless(0)
    type_until(desktop, key, menu_open, f'open the {name} menu', ready)


def reopen_menu(desktop, key, name, unless=lambda _: False):
    """Opens the menu of that name by its key where it is not open (a key
    typed again goes to the menu where the first one went)."""
    if desktop.probe('wait-menu', 0)[0] != 0:
        open_menu(desktop, key, name, unless)


# A key that took no effect within this many seconds is typed again.
RETYPE_AFTER = 5.0

# A drill for the typing again: with TRIVOLAN_DROP_FIRST_KEYS=1 in its
# environment a case types no key the first time it would type it, as if the
# desktop had lost it, and must pass all the same.
DROP_FIRST_KEYS = os.environ.get('TRIVOLAN_DROP_FIRST_KEYS') == '1'
dropped = set()


def press(desktop, key):
    if DROP_FIRST_KEYS and key not in dropped:
        dropped.add(key)
        print(f'{key} dropped (TRIVOLAN_DROP_FIRST_KEYS)')
        return
    desktop.keys(key)


def type_until(desktop, key, done, what, ready):
    """Types the key, once ready() is true, until done(milliseconds) sees it
    take effect within that time. A key that a busy desktop lost (Wine may
    resynchronise the keyboard's state from the X server's, which knows
    nothing of keys sent with SendInput) changes nothing: it is typed again
    each RETYPE_AFTER seconds, within the checks' patience. ready() is false
    once the key has taken effect late, while the next try waited for it."""
    def typed():
        if not ready():
            return True
        press(desktop, key)
        if done(int(RETYPE_AFTER * 1000)):
            return True
        print(f'{key} did not {what} in {RETYPE_AFTER:.0f} s')
        return False
    until(typed, PATIENCE, f'{key} did not {what} in {PATIENCE:.0f} s', pause=0)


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
    first = client_bytes(desktop)
    until(lambda: client_bytes(desktop) != first, within, f'the picture stands still {what}',
          pause=min(0.2, within))


def expect_still(desktop, what, spell=0.6, within=10.0):
    """The picture stands still for a spell within the given seconds. A paint
    asked for just before the box opened may still draw one frame after it;
    an animation that goes on changes the picture with every frame."""
    looks = [client_bytes(desktop)]

    def still():
        time.sleep(spell)  # the spell the picture must stand still for
        looks.append(client_bytes(desktop))
        return looks[-1] == looks[-2]
    until(still, within, f'the picture moves {what}', pause=0)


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
    menu, a key and a name, and that menu open in it), false once done(0),
    also where the window is in front then (the version box, which a late
    key opened, counts as in front)."""
    tries = []

    def ready():
        if done(0) or not in_front_unless(desktop, done, f'for {key}'):
            return False
        if menu:
            if tries:
                # The key went to an open menu and did nothing there: where
                # that was another menu than its own, it goes, so that the
                # key's own menu is opened afresh (one Escape closes the
                # menu, the next leaves the menu bar).
                desktop.keys('Escape')
                desktop.keys('Escape')
            tries.append(key)
            reopen_menu(desktop, *menu, unless=done)
            return not done(0)
        return True
    return ready


def in_front_unless(desktop, done, what):
    """True once the main window is in front, False once done(0) is. Where
    another program's window is in front, the probe brings the program's in
    front of it, as a person would click it (the probe's front)."""
    answers = []

    def settled():
        answers.append(desktop.probe('front', 1000))
        if answers[-1][0] == 0:
            return 'in front'
        return 'done' if done(0) else None
    return until(settled, PATIENCE, lambda _: f'the trivolan window is not in front {what} after'
                                              f' {PATIENCE:.0f} s: {answers[-1][1].strip()}',
                 pause=0) == 'in front'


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
    if desktop.killed_by_wine(status):
        print(f'after {key} trivolan.exe ended with exit code 0 and Wine\'s server then killed'
              ' its lingering process')
    elif status != 0:
        raise WineFailure(f'Wine gave exit status {status} for a program that ended with 0')


IDOK = 1


def click_until(desktop, click, outcome, what, within=PATIENCE):
    """Clicks (a probe request) until the probe sees the outcome (a waiting
    request): a click that a busy desktop lost, or that came before the
    place could take it, is made again; one that took effect leaves nothing
    to click."""
    def clicked():
        desktop.probe(*click)
        return desktop.probe(*outcome)[0] == 0
    until(clicked, within, f'{what} did nothing in {within:.0f} s', pause=0)

