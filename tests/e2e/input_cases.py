"""The cases of the keys, the menus and the version box: the box opens by
its accelerators and the menu, keeps the main window still and disabled
under it, and closes; with another program's window in front the keys still
reach the program."""
from harness.checks import check
from harness.desktops import CLIENT_SIZE
from harness.waiting import until
from steps import (IDOK, PATIENCE, click_until, close_and_expect_zero, close_box, expect_exit_code_zero,
                   expect_in_front, expect_moving, expect_picture, expect_still, open_box)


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
    def exited():
        click_until(desktop, ['click-menu'], ['wait-menu', 3000], 'clicking File')
        desktop.probe('click-popup')
        return desktop.probe('wait-gone', 3000)[0] == 0
    until(exited, PATIENCE, f'clicking File > exit did nothing in {PATIENCE:.0f} s', pause=0)
    expect_exit_code_zero(desktop, program, 'clicking File > exit')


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
