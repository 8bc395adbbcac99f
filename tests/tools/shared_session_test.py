#!/usr/bin/env python3
"""The tests of one CTest slot take its shared session in turn, and no run
leaves anything behind:

- after a test that passed, with trivolan left running, the next finds the
  same X server but no program of the first and a new Wine desktop (another
  explorer.exe), and each keeps its logs in its own folder;
- a test that failed drops the session: its Wine and X server are gone;
- a run whose caller has gone (CTest ended by a signal leaves its tests
  running) ends with its session, the command it ran too;
- Wine's server folder is the prefix's, never in the system's temporary
  folder (here a scratch one).

    shared_session_test.py TOOLS_DIR PROGRAM PROBE WORK_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.counted import check, failures  # noqa: E402
from harness.processes import has_ended, wine_processes  # noqa: E402
from harness.waiting import stop, until  # noqa: E402

DEADLINE = 30
# As tools/test's resource file names a slot, and CTest gives it to a test.
SLOT = {'CTEST_RESOURCE_GROUP_COUNT': '1', 'CTEST_RESOURCE_GROUP_0': 'test_slots',
        'CTEST_RESOURCE_GROUP_0_TEST_SLOTS': 'id:7,slots:1'}


def processes(prefix):
    """{pid: first word of the command line} of the prefix's processes."""
    return {process.pid: process.argv[0] if process.argv else '' for process in wine_processes(str(prefix))
            if process.prefix == str(prefix)}


def named(prefix, name):
    return sorted(pid for pid, word in processes(prefix).items() if word.lower().endswith(name))


# A test's command: starts trivolan, waits for its window and leaves it
# running; says its session, Wine's desktop process and where its logs go.
LEAVE_RUNNING = '''
"$TOOLS/wine_run.sh" "$PROGRAM" >/dev/null 2>&1 &
"$TOOLS/wine_run.sh" "$PROBE" wait-window 30000 >/dev/null || exit 3
echo "session $TRIVOLAN_SESSION"
echo "logs $TRIVOLAN_TEST_LOGS"
echo hello >"$TRIVOLAN_TEST_LOGS/own.log"
exit "$STATUS"
'''


def main(argv):
    if len(argv) != 4 or not Path(argv[0], 'test_session.sh').is_file() or \
            not all(Path(path).is_file() for path in argv[1:3]):
        print('usage: shared_session_test.py TOOLS_DIR PROGRAM PROBE WORK_DIR', file=sys.stderr)
        return 2
    tools, program, probe = (Path(path).resolve() for path in argv[:3])
    work = Path(argv[3]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    scratch = work / 'tmp'
    scratch.mkdir(parents=True)
    sessions = work / 'sessions'
    shared = sessions / 'shared-7-win32'
    # The slot's shared sessions beside the test's own, never in a run's
    # folder of them; the Wine templates those of the run.
    env = {key: value for key, value in os.environ.items()
           if not key.startswith('CTEST_RESOURCE') and
           key not in ('TRIVOLAN_SESSION', 'TRIVOLAN_TEST_LOGS', 'TRIVOLAN_SHARED_SESSIONS')}
    env.update(SLOT, TMPDIR=str(scratch), TOOLS=str(tools), PROGRAM=str(program), PROBE=str(probe))

    def run(name, status, *options):
        said = subprocess.run([tools / 'test_session.sh', 'run', *options, sessions / name, 'win32', '--',
                               'bash', '-c', LEAVE_RUNNING], env=dict(env, STATUS=str(status)),
                              capture_output=True, text=True, timeout=120)
        words = dict(line.split(' ', 1) for line in said.stdout.splitlines() if ' ' in line)
        return said, words

    leftover = None
    try:
        first, said_first = run('program.first', 0, '--shared')
        if not check(first.returncode == 0 and said_first.get('session') == str(shared),
                     f'the first test did not pass in the shared session {shared}: it ended with'
                     f' {first.returncode} in {said_first.get("session")}: {first.stdout}{first.stderr}'):
            return 1
        check(said_first.get('logs') == str(sessions / 'program.first'),
              f'the first test kept its logs in {said_first.get("logs")}')
        prefix = shared / 'prefix'
        check(until(lambda: not named(prefix, 'trivolan.exe') and not named(prefix, 'explorer.exe'),
                    DEADLINE, None),
              f'after the first test its programs still run: {processes(prefix)}')
        xvfb = int((shared / 'xvfb.pid').read_text())
        check(not has_ended(xvfb), 'the shared session\'s X server ended with a test that passed')

        second, said_second = run('program.second', 0, '--shared')
        check(second.returncode == 0, f'the second test did not pass: {second.stdout}{second.stderr}')
        check(said_second.get('session') == str(shared), f'the second test ran in {said_second.get("session")}')
        check(int((shared / 'xvfb.pid').read_text()) == xvfb, 'the second test got another X server')
        for name in ('program.first', 'program.second'):
            check((sessions / name / 'own.log').read_text() == 'hello\n', f'{name} lost its own log')
            check((sessions / name / 'wineserver.log').exists(), f'{name} got no part of the server\'s log')

        # The slot's test that fails: its session goes.
        failed, _ = run('program.failing', 1, '--shared')
        check(failed.returncode == 1, f'the failing test ended with {failed.returncode}, not 1')
        check(until(lambda: not processes(prefix) and has_ended(xvfb), DEADLINE, None),
              f'after a failed test the shared session still runs: {processes(prefix)}, X server {xvfb}')

        # A run whose caller goes without ending it.
        own = sessions / 'program.left'
        leftover = subprocess.Popen(['bash', '-c', f'"{tools}/test_session.sh" run "{own}" win32 -- sleep 600 &'
                                     ' echo $!; wait'], env=env, stdout=subprocess.PIPE, text=True,
                                    start_new_session=True)
        runner = int(leftover.stdout.readline())
        check(until(lambda: (own / 'display').exists() and named(own / 'prefix', 'services.exe'), DEADLINE, None),
              f'the run in {own} did not start its session')
        os.kill(leftover.pid, signal.SIGKILL)
        leftover.wait()
        check(until(lambda: has_ended(runner) and not processes(own / 'prefix'), DEADLINE, None),
              f'the run whose caller went still runs: {processes(own / "prefix")}')

        wine_folders = sorted(path.name for path in scratch.iterdir())
        check(not wine_folders, f'the system\'s temporary folder got {wine_folders}')
    finally:
        if leftover is not None:
            stop(leftover, 0, group=True)
        for folder in (shared, sessions / 'program.left'):
            if folder.is_dir():
                subprocess.run([tools / 'test_session.sh', 'end', folder], env=env, capture_output=True,
                               timeout=120)
        shutil.rmtree(work, ignore_errors=True)
    if not failures:
        print('the slot\'s tests shared its session as they should, and nothing was left behind')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
