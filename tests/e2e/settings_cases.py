"""The cases of the settings of other machines: keyboards, DPI and screen
depth. Each runs in a session set up for its setting (its entry in the case
table), and first makes sure that the setting is in force, so that none can
pass on the usual 24-bit screen, US keyboard and 96 DPI."""
from harness.checks import Skipped, check
from harness.desktops import CLIENT_SIZE
from harness.processes import wine_major_version
from steps import (close_and_expect_zero, close_box, exit_by_menu, expect_moving, expect_picture,
                   expect_still, open_box)
from turning import expect_turning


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
