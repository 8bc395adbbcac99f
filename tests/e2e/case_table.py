"""The table of the end-to-end cases, the one source of their registration:
CMake registers what it says (tests/cmake/end_to_end.cmake includes the
file of trivolan_case() calls that cmake_calls writes, each fact named by
its keyword), and the registration check (registration.py) holds CTest's
tests to it."""
from typing import Callable, NamedTuple

from clock_cases import case_clock
from input_cases import case_behind_another_window, case_menu, case_version_box
from process_cases import case_failed_start, case_measures_itself
from rough_cases import case_box_cycles, case_message_barrage, case_resize_storm, case_soak
from settings_cases import settings_depth, settings_dpi, settings_keyboard
from shared_desktop_cases import case_beside_another_trivolan, case_probe_killed
from window_cases import (case_arguments_change_nothing, case_crowded_screen, case_minimize, case_opens,
                          case_resize, case_title, case_turns, case_without_opengl)


class Case(NamedTuple):
    """An end-to-end case as CTest registers it. ways: 'session' runs it as
    program.NAME in a test desktop, every program started through
    tools/lib/wine_run.sh; 'windows' as windows.NAME the Windows way. builds: the builds that run it, as any of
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
    'title': Case(case_title, BOTH_WAYS),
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
    # A desktop shared with the developer: another trivolan beside the case's,
    # and the desktop as the case found it however its probe ended.
    'beside_another_trivolan': Case(case_beside_another_trivolan, ('windows',)),
    'probe_killed': Case(case_probe_killed, ('windows',)),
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


def cmake_calls(facts):
    """The cases a build with the given facts runs, as the CMake file that
    registers them: a call of trivolan_case() each, every fact by its
    keyword (WAY, NAME, COST, GLX, USES, SETTINGS)."""
    def words(values):
        return ''.join(f' [==[{value}]==]' for value in values)
    calls = ['# The end-to-end cases of this build, from tests/e2e/case_table.py.']
    for way, name, case in listing(facts):
        call = f'trivolan_case(WAY {way} NAME {name} COST {case.cost.get(way, 0)}'
        call += f' GLX {"ON" if case.glx else "OFF"}'
        call += f' USES{words(case.uses)}' if case.uses else ''
        call += f' SETTINGS{words(case.settings)}' if case.settings else ''
        calls.append(call + ')')
    return '\n'.join(calls) + '\n'


def listing_line(way, name, case):
    """WAY NAME BUILDS COST GLX USES SETTINGS...: BUILDS the facts joined by |
    (all for every build), GLX glx or no-glx, USES joined by , (- for none)."""
    return ' '.join([way, name, '|'.join(case.builds) or 'all', str(case.cost.get(way, 0)),
                     'glx' if case.glx else 'no-glx', ','.join(case.uses) or '-', *case.settings])
