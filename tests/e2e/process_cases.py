"""The cases of the program's process: the process the checks read is the
program's own and goes with it, and a start whose window is refused ends
with exit code 1."""
import re

from harness.checks import check
from harness.waiting import until
from steps import PATIENCE, close_and_expect_zero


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
    if desktop.started_process_is_windows:
        check(windows['pid'] == program.windows_pid,
              f'the window belongs to process {windows["pid"]}, not to {program.windows_pid},'
              ' which was started')
    linux = None
    if desktop.sees_linux_processes:
        linux = desktop.linux_pid(program)
        check(desktop.has_mapped(linux, program.image), f'process {linux} has not mapped {program.image.resolve()}')
        resident, working_set = desktop.resident_kib(program), program.working_set_kib()
        print(f'its Linux process {linux}: {resident} KiB resident; working set {working_set} KiB')
        check(abs(resident - working_set) < 0.2 * working_set,
              f'process {linux} holds {resident} KiB, but the window\'s process {working_set} KiB:'
              ' they are not the same')
    close_and_expect_zero(desktop, program)
    if linux is not None:
        until(lambda: desktop.process_gone(linux), PATIENCE,
              f'process {linux} outlived trivolan.exe by {PATIENCE:.0f} s', pause=0.1)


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
    check(code == 0 or desktop.killed_by_wine(code),
          f'failed_start.exe ended with {code}')
