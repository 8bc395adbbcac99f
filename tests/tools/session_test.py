#!/usr/bin/env python3
"""A test session stops whole when the caller names its folder relative to
the folder the caller is in, as tools/test's clean-up did: trivolan runs in
it, its Wine caches (Mesa's shader cache among them) are in the session's
prefix and nothing lands in a fresh HOME, and once the session is stopped no process of its
Wine (the program, Wine's server and services) and no X server of its own
is left; ended, its prefix is gone too. A process of another root (a
chroot's, where another clone may run at the same paths) with the session's
WINEPREFIX and a Windows program's name is not the session's, and outlives
its stop.

    session_test.py TOOLS_DIR PROGRAM PROBE SESSION_DIR

The fresh HOME is the folder SESSION_DIR.home beside the session's.
"""
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.caches import shader_caches  # noqa: E402
from harness.counted import check, failures  # noqa: E402
from harness.processes import has_ended, wine_processes  # noqa: E402
from harness.waiting import stop, until  # noqa: E402

# How long the session's processes are given to go, and the program to draw.
DEADLINE = 30


def session_processes(prefix):
    """{pid: command line} of the processes of exactly that prefix."""
    return {process.pid: ' '.join(process.argv) for process in wine_processes(prefix)
            if process.prefix == str(prefix)}


def neighbour(prefix, root):
    """A process in the root ROOT (made here) whose WINEPREFIX is PREFIX and
    whose command line names a Windows program, as another clone's in a
    chroot would; it ends once its standard input closes. None where this
    process may not change a root (only root may)."""
    if os.geteuid() != 0:
        return None
    root.mkdir(exist_ok=True)
    process = subprocess.Popen(
        ['C:\\windows\\neighbour.exe', '-S', '-c',
         'import os, sys; os.chroot(sys.argv[1]); print("in", flush=True); sys.stdin.read()', str(root)],
        executable=sys.executable, env=dict(os.environ, WINEPREFIX=str(prefix)),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    check(process.stdout.readline().strip() == 'in', f'the neighbour did not change its root to {root}')
    return process


def main(argv):
    if len(argv) != 4 or not Path(argv[0], 'test_session.sh').is_file() or \
            not all(Path(path).is_file() for path in argv[1:3]):
        print('usage: session_test.py TOOLS_DIR PROGRAM PROBE SESSION_DIR', file=sys.stderr)
        return 2
    tools, program, probe = (Path(path).resolve() for path in argv[:3])
    session = Path(argv[3]).resolve()
    work = session.parent
    relative_name = session.name
    home = session.with_name(session.name + '.home')
    shutil.rmtree(home, ignore_errors=True)
    home.mkdir(parents=True)
    prefix = session / 'prefix'
    elsewhere = session.with_name(session.name + '.elsewhere')
    env = dict(os.environ, HOME=str(home))
    env.pop('TRIVOLAN_SESSION', None)
    # The session starts as CTest starts it, by its absolute folder; the
    # caller that stops and ends it names it relative to the folder it is in.
    relative = dict(cwd=work, env=env, capture_output=True, text=True, timeout=120)
    started = other = None
    try:
        result = subprocess.run([tools / 'test_session.sh', 'start', session, 'win32'], **relative)
        if not check(result.returncode == 0, f'the session did not start: {result.stderr}'):
            return 1
        xvfb = int((session / 'xvfb.pid').read_text())
        run_env = dict(env, TRIVOLAN_SESSION=str(session))
        started = subprocess.Popen([tools / 'wine_run.sh', program], cwd=work, env=run_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shown = subprocess.run([tools / 'wine_run.sh', probe, 'wait-window', str(DEADLINE * 1000)],
                               cwd=work, env=run_env, capture_output=True, text=True, timeout=120)
        check(shown.returncode == 0, f'trivolan\'s window did not appear: {shown.stdout}{shown.stderr}')
        cache = prefix / 'cache'
        check(until(lambda: shader_caches(cache), DEADLINE, None),
              f'no shader cache in {cache} while trivolan draws')
        running = session_processes(prefix)
        check(any('trivolan.exe' in line for line in running.values()) and
              any('wineserver' in line for line in running.values()),
              f'trivolan and Wine\'s server do not run in {prefix}: {running}')

        other = neighbour(prefix, elsewhere)
        result = subprocess.run([tools / 'test_session.sh', 'stop', relative_name], **relative)
        check(result.returncode == 0, f'stop failed: {result.stderr}')
        if other is not None:
            other.stdin.close()
            check(other.wait(timeout=DEADLINE) == 0,
                  f'the stop ended a process of another root with the same WINEPREFIX: {other.returncode}')
        else:
            print('not root: no process of another root tried')
        left = until(lambda: not session_processes(prefix), DEADLINE, None)
        check(left, f'stopped, the session left {session_processes(prefix)}')
        check(until(lambda: has_ended(xvfb), DEADLINE, None), f'stopped, the session left its X server {xvfb}')
        try:
            started.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            check(False, 'tools/lib/wine_run.sh did not end with the session')
        made = sorted(str(path.relative_to(home)) for path in home.rglob('*'))
        check(not made, f'a fresh HOME got {made}')

        result = subprocess.run([tools / 'test_session.sh', 'end', relative_name], **relative)
        check(result.returncode == 0 and not prefix.exists(),
              f'end left the prefix {prefix}: {result.stderr}')
    finally:
        for process in (started, other):
            if process is not None:
                stop(process, 0)
        subprocess.run([tools / 'test_session.sh', 'end', str(session)], env=env,
                       capture_output=True, timeout=120)
        for pid in session_processes(prefix):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)
    if not failures:
        print('a session stopped by a relative folder left no process, and HOME as it was')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
