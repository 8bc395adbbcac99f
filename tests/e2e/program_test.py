#!/usr/bin/env python3
"""End-to-end checks of the real trivolan.exe, as a user sees and drives it:
looked at in pictures of the screen, driven with keystrokes and, for the
rough runs, by a small program of the tests' own. The harness
(tests/harness/, its desktops module) says how; the cases are in the
modules beside this one, grouped by what they check, and case_table.py
lists them.

    program_test.py CASE BUILD_DIR            in the test session that
                                              TRIVOLAN_SESSION names
    program_test.py --windows CASE BUILD_DIR  the Windows way: on a Windows
                                              desktop, or on Linux in that
                                              session with each program
                                              started by Wine's loader
    program_test.py --list [--build=FACTS]    the cases as CTest registers them,
                                              a line each (listing_line says
                                              what the columns hold); with
                                              FACTS (of BUILD_FACTS, joined by
                                              commas) those of a build that
                                              has them
    program_test.py --cmake FILE --build=FACTS
                                              writes those cases as the CMake
                                              file that registers them
    program_test.py --registered CTEST BUILD_DIR --build=FACTS [--windows]
                                              the build's tests of that way
                                              are those cases, registered so
"""
import sys
from contextlib import nullcontext
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from case_table import BUILD_FACTS, CASES, TEST_PREFIX, cmake_calls, listing, listing_line  # noqa: E402
from harness.checks import SKIP_EXIT_CODE, Failure, Skipped, WineFailure  # noqa: E402
from harness.desktop_lock import desktop_held  # noqa: E402
from harness.desktops import WINDOWS_HOST, NoDesktop, desktop_for, the_way  # noqa: E402
from harness.repo import not_built  # noqa: E402
from registration import check_registered  # noqa: E402

# The build's Windows programs that the cases start.
CASE_PROGRAMS = ('trivolan.exe', 'probe.exe', 'failed_start.exe', 'refuse_windows.dll')

USAGE = ('usage: program_test.py [--windows] CASE BUILD_DIR\n'
         '       program_test.py --list [--build=FACT,...]\n'
         '       program_test.py --cmake FILE --build=FACT,...\n'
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
    way = the_way('--windows' in argv)
    argv = [word for word in argv if word != '--windows']
    facts, rest = build_facts(argv)
    if argv == ['--list'] or (facts is not None and rest == ['--list']):
        print('\n'.join(listing_line(*entry) for entry in listing(facts)))
        return 0
    if facts is not None and len(rest) == 2 and rest[0] == '--cmake' and Path(rest[1]).parent.is_dir():
        Path(rest[1]).write_text(cmake_calls(facts))
        return 0
    if facts is not None and len(rest) == 3 and rest[0] == '--registered' and Path(rest[2]).is_dir():
        return check_registered(rest[1], rest[2], facts, way)
    if len(argv) != 2 or argv[0] not in CASES or way not in CASES[argv[0]].ways or \
            not Path(argv[1]).is_dir():
        print(USAGE, file=sys.stderr)
        return 2
    case, build = argv
    missing = not_built(build, *CASE_PROGRAMS)
    if missing:
        print(f'FAILED: {missing}')
        return 1
    try:
        desktop = desktop_for(way, case, build)
    except NoDesktop as missing:
        print(f'program_test.py: {missing}', file=sys.stderr)
        return 2
    # As on a Windows host, the desktop may be another run's too.
    try:
        with desktop_held(case) if WINDOWS_HOST and way == 'windows' else nullcontext():
            return run_and_end(desktop, case)
    except Failure as failure:  # the desktop never came free
        print(f'FAILED: {failure}')
        return 1


def run_and_end(desktop, case):
    """Runs the case, then ends what it started or changed on the desktop."""
    name = desktop.failure_name(case)
    desktop.forget_failure(name)
    try:
        outcome = run_case(case, desktop, name)
    finally:
        try:
            desktop.end()
        except Failure as failure:
            # What the case started or changed may be left on the desktop.
            print(f'FAILED: ending the case: {failure}')
            outcome = 1
    return outcome


def run_case(case, desktop, name):
    """The case's exit code, and what it said."""
    try:
        CASES[case].run(desktop)
    except Skipped as reason:
        print(f'SKIPPED: {reason}')
        return SKIP_EXIT_CODE
    except Failure as failure:
        saved = desktop.save_failure(name)
        kind = 'WINE FAILED' if isinstance(failure, WineFailure) else 'FAILED'
        pictures = f'; pictures {", ".join(map(str, saved))}' if saved else ''
        print(f'{kind}: {failure} (logs in {desktop.folder}/{pictures})')
        return 1
    print(f'{case}: passed')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
