#!/usr/bin/env python3
"""tools/run at a Linux desktop: on an X server with a window manager
(openbox), both started here and ended here, two runs at once each show
trivolan as a managed top-level window of its own, titled trivolan, with a
640x480 client area and the triangle turning in it, and no Wine desktop
window; the window manager's close ends one run and Alt+F4 (the window
manager's key for it) the other, each with code 0, printed; a third run whose
program is killed says so; a run at a display that no X server answers says
so and fails; runs stopped by SIGINT (as Ctrl+C sends it, to the whole
process group), SIGTERM and SIGHUP say which signal stopped them and end with
128 + its number; a run killed with SIGKILL leaves its program and prefix,
which the next run ends and removes, while a run beside them goes on
untouched. No run leaves a Wine process or its prefix behind, and a fresh
HOME stays empty (no ~/.wine, no shader cache).

    run_desktop_test.py REPO PROBE WORK_DIR

tools/run builds the program before it runs it; here the build is the one
under test, so cmake is a stand-in that does nothing and tools/run runs what
is built in REPO/build/mingw.
"""
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.caches import shader_caches  # noqa: E402
from harness.counted import check, failures  # noqa: E402
from harness.processes import session_of, state, wine_processes  # noqa: E402
from harness.repo import COMMON_SH, RUN, WINE_RUN  # noqa: E402
from harness.waiting import stop, until  # noqa: E402

DEADLINE = 60

# How a run is stopped from outside: the signal, whether it goes to the run's
# whole process group (as a terminal sends Ctrl+C) or to tools/run alone, the
# run's exit status and what it says.
STOPS = [
    (signal.SIGINT, True, 130, 'run: stopped by SIGINT (Ctrl+C), and trivolan.exe with it, status 130'),
    (signal.SIGTERM, False, 143, 'run: stopped by SIGTERM, and trivolan.exe with it, status 143'),
    (signal.SIGHUP, False, 129, 'run: stopped by SIGHUP (its terminal hung up), and trivolan.exe with it,'
     ' status 129'),
]


def wait(what, deadline=DEADLINE):
    """what()'s first true value within the deadline, else its last."""
    return until(what, deadline, None)


# Every prefix that a program of this test's runs was seen in, for the
# cleaning up after a run that fails to clean up itself.
seen_prefixes = set()


def running_programs(start, runs):
    """{pid: WINEPREFIX} of the trivolan.exe processes in prefixes whose
    paths start with start that the given runs started: each run is a
    session of its own, and a program of another tools/run in a folder of
    the same name (a clone in another root, say) is none of this test's."""
    sessions = {run.pid for run in runs}
    found = {process.pid: process.prefix for process in wine_processes(start)
             if process.argv and process.argv[0].endswith('trivolan.exe') and
             session_of(process.pid) in sessions}
    seen_prefixes.update(found.values())
    return found


def zombie(pid):
    """Whether process pid has ended but is not yet reaped by its parent."""
    return state(pid) == 'Z'


def unanswered_display():
    """A display that no X server holds (neither its socket nor its lock
    file is there), from :299 up, far above the numbers that the suite's
    servers take (each takes the lowest free one)."""
    return next(f':{number}' for number in range(299, 1000)
                if not Path(f'/tmp/.X11-unix/X{number}').exists() and not Path(f'/tmp/.X{number}-lock').exists())


class Desktop:
    """An X server of its own with openbox managing it."""

    def __init__(self, work):
        self.work = work
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x1024x24',
                                      '-nolisten', 'tcp'], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        os.close(write)
        with os.fdopen(read) as number:
            self.display = ':' + number.readline().strip()
        self.env = {'PATH': os.environ['PATH'], 'DISPLAY': self.display, 'LC_ALL': 'C'}
        # The window manager's own files, if any, go to a home of its own.
        wm_home = work / 'openbox-home'
        wm_home.mkdir()
        self.openbox = subprocess.Popen(['openbox'], env=dict(self.env, HOME=str(wm_home)),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        check(wait(lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.x('xprop', '-root')),
              'openbox does not manage the screen')

    def x(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def windows(self):
        """{window id: title} of the windows the window manager manages."""
        found = {}
        for line in self.x('wmctrl', '-l').splitlines():
            fields = line.split(None, 3)
            if len(fields) == 4:
                found[fields[0]] = fields[3]
        return found

    def active(self):
        """The window in front, as a number, or None."""
        said = self.x('xprop', '-root', '_NET_ACTIVE_WINDOW').split('#')[-1].strip().split(',')[0]
        return int(said, 16) if said.startswith('0x') else None

    def yellow(self, window):
        """How many pixels of the window are the triangle's yellow."""
        data = subprocess.run(['import', '-window', window, '-depth', '8', 'rgb:-'], env=self.env,
                              capture_output=True, timeout=30).stdout
        return sum(1 for red, green, blue in zip(data[0::3], data[1::3], data[2::3])
                   if red > 200 and green > 200 and blue < 80), data

    def end(self):
        for process in (self.openbox, self.xvfb):
            stop(process, 10)


def main(argv):
    if len(argv) != 3 or not Path(argv[0], 'tools', 'run').is_file() or not Path(argv[1]).is_file():
        print('usage: run_desktop_test.py REPO PROBE WORK_DIR', file=sys.stderr)
        return 2
    repo, probe, work = (Path(path).resolve() for path in argv)
    if not Path(repo, 'build', 'mingw', 'trivolan.exe').is_file():
        print(f'FAILED: {repo}/build/mingw holds no trivolan.exe for tools/run to run')
        return 1
    shutil.rmtree(work, ignore_errors=True)
    home = work / 'home'
    home.mkdir(parents=True)
    stand_ins = work / 'stand-ins'
    stand_ins.mkdir()
    (stand_ins / 'cmake').write_text('#!/bin/sh\nexit 0\n')
    (stand_ins / 'cmake').chmod(0o755)
    desktop = Desktop(work)
    run_env = dict(os.environ, DISPLAY=desktop.display, HOME=str(home),
                   PATH=f'{stand_ins}:{os.environ["PATH"]}')
    for name in ('TRIVOLAN_SESSION', 'TRIVOLAN_DISPLAY', 'WINEPREFIX', 'XDG_CACHE_HOME',
                 'MESA_SHADER_CACHE_DIR'):
        run_env.pop(name, None)
    runs_folder = f'{repo}/build/run-desktop.'
    runs = []
    try:
        def start(env=run_env):
            before = set(desktop.windows())
            run = subprocess.Popen([RUN], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
            runs.append(run)
            return run, before

        def program_of(run):
            """{pid: prefix} of the one program that run runs, once it runs."""
            found = wait(lambda: running_programs(runs_folder, [run]))
            check(len(found) == 1, f'run {run.pid} runs {len(found)} programs')
            return found

        def trivolan_windows():
            return [window for window, title in desktop.windows().items() if title == 'trivolan']

        def outputs(ending, what):
            """The outputs of the runs once they have ended, within one
            deadline for all; None for each that does not."""
            end = time.monotonic() + DEADLINE
            said = []
            for run in ending:
                try:
                    said.append(run.communicate(timeout=max(1, end - time.monotonic()))[0])
                except subprocess.TimeoutExpired:
                    check(False, f'{what} did not end')
                    said.append(None)
            return said

        def stopped_and_killed(stopped, killed_run, beside):
            """The runs stopped by STOPS, the one killed outright and the one
            beside it, all started at once; each check that the later ones
            need returns at once when it fails."""
            count = len(stopped) + 2
            if not check(wait(lambda: len(trivolan_windows()) == count),
                         f'{count} runs at once showed {desktop.windows()}'):
                return
            for run, *_ in stopped:
                prefixes.update(program_of(run).values())
            for run, number, whole_group, _, _ in stopped:
                if whole_group:
                    os.killpg(run.pid, number)
                else:
                    os.kill(run.pid, number)
            for (run, number, _, status, said), output in zip(stopped, outputs([run for run, *_ in stopped],
                                                                                'a run stopped by a signal')):
                if output is not None:
                    check(run.returncode == status and said in output,
                          f'the run stopped by {number.name} ended with {run.returncode}, saying {output!r}')

            # SIGKILL leaves the run's program and prefix behind.
            killed, beside_program = program_of(killed_run), program_of(beside)
            prefixes.update(killed.values(), beside_program.values())
            if not killed or not beside_program:
                return
            os.kill(killed_run.pid, signal.SIGKILL)
            folder = Path(next(iter(killed.values()))).parent
            if not check(wait(lambda: zombie(killed_run.pid)) and
                         all(Path('/proc', str(pid)).exists() for pid in killed) and folder.is_dir(),
                         f'the run killed with SIGKILL left nothing behind to end: {killed}'):
                return
            # The next run ends and removes those before it runs its program
            # (the killed run is left unreaped until then: a zombie is gone
            # too); the run beside them keeps its own.
            following, _ = start()
            prefixes.update(program_of(following).values())
            check(not folder.exists() and not wine_processes(f'{folder}/'),
                  f'the run after a killed one left {folder} or its processes: {wine_processes(f"{folder}/")}')
            check(all(Path(prefix).is_dir() and Path('/proc', str(pid)).exists()
                      for pid, prefix in beside_program.items()),
                  f'the run after a killed one ended the run beside it: {beside_program}')
            killed_run.wait()
            check(wait(lambda: len(trivolan_windows()) == 2), f'two runs should show, not {desktop.windows()}')
            for window in trivolan_windows():
                desktop.x('wmctrl', '-i', '-c', window)
            closed = (beside, following)
            for run, output in zip(closed, outputs(closed, 'a run closed after a killed one')):
                if output is not None:
                    check(run.returncode == 0 and 'run: trivolan.exe exited with code 0' in output,
                          f'a run closed after a killed one ended with {run.returncode}, saying {output!r}')
                    check((f'removing {folder},' in output) == (run is following),
                          f'run {run.pid} says {output!r} of removing {folder}')

        first, _ = start()
        second, _ = start()
        shown = wait(lambda: [w for w, title in desktop.windows().items() if title == 'trivolan']
                         if len([t for t in desktop.windows().values() if t == 'trivolan']) >= 2 else [])
        if not check(len(shown) == 2, f'two runs showed {desktop.windows()}, not two trivolan windows'):
            return 1
        tree = desktop.x('xwininfo', '-root', '-tree')
        check('Wine desktop' not in tree, 'a Wine desktop window is on the screen')

        # Each window's own run: its program's process, in a prefix of its own.
        programs = running_programs(runs_folder, runs)
        by_window = {}
        for window in shown:
            pid = desktop.x('xprop', '-id', window, '_NET_WM_PID').split('=')[-1].strip()
            by_window[window] = int(pid) if pid.isdigit() else None
        check(len(set(programs.values())) == 2 and set(by_window.values()) <= set(programs),
              f'the two windows are not of two programs in prefixes of their own: {programs}, {by_window}')
        for window in shown:
            properties = desktop.x('xprop', '-id', window, 'WM_NAME', '_NET_WM_ICON', 'WM_STATE')
            check('WM_NAME(STRING) = "trivolan"' in properties and 'Icon (32 x 32)' in properties,
                  f'window {window} has not the program\'s title and icon')
            prefix = programs.get(by_window[window])
            if prefix:
                # Mesa's shader cache is the run's: Mesa takes the user's home
                # from the password database, not from HOME, so a fresh HOME
                # alone would not show where it writes.
                cache = Path(prefix, 'cache')
                check(wait(lambda: shader_caches(cache)),
                      f'no shader cache in {cache} while the program draws')
                geometry = subprocess.run([WINE_RUN, probe, 'geometry'],
                                          env=dict(run_env, WINEPREFIX=prefix,
                                                   TRIVOLAN_DISPLAY=desktop.display),
                                          capture_output=True, text=True, timeout=60).stdout
                client = next((line.split()[3:5] for line in geometry.splitlines()
                               if line.startswith('client')), None)
                check(client == ['640', '480'], f'window {window}\'s client area is {client}, not 640x480')
            # In front, as a person looking at it has it: the two may open
            # at the same spot, one over the other.
            desktop.x('wmctrl', '-i', '-a', window)
            check(wait(lambda: desktop.active() == int(window, 16)),
                  f'the window manager did not bring {window} to the front')
            before = desktop.yellow(window)
            check(before[0] > 10000, f'window {window} shows no triangle ({before[0]} yellow pixels)')
            check(wait(lambda: desktop.yellow(window)[1] != before[1]),
                  f'the triangle in window {window} does not turn')

        # The window manager's close for one, Alt+F4 for the other.
        desktop.x('wmctrl', '-i', '-c', shown[0])
        wait(lambda: first.poll() is not None or second.poll() is not None)
        ended = [run for run in (first, second) if run.poll() is not None]
        check(len(ended) == 1 and list(desktop.windows()) == [shown[1]],
              f'the window manager\'s close ended {len(ended)} runs, left {desktop.windows()}')
        desktop.x('wmctrl', '-i', '-a', shown[1])
        check(wait(lambda: desktop.active() == int(shown[1], 16)),
              f'the window manager did not bring {shown[1]} to the front')
        desktop.x('xdotool', 'key', 'alt+F4')
        for run in (first, second):
            try:
                output = run.communicate(timeout=DEADLINE)[0]
            except subprocess.TimeoutExpired:
                check(False, 'a run did not end when its window was closed')
                continue
            check(run.returncode == 0 and 'run: trivolan.exe exited with code 0' in output,
                  f'a closed run ended with {run.returncode}, saying {output!r}')

        # A killed program.
        third, before = start()
        check(wait(lambda: 'trivolan' in desktop.windows().values()), 'the third run showed no window')
        third_programs = wait(lambda: running_programs(runs_folder, [third]))
        killed = list(third_programs)
        check(len(killed) == 1, f'the third run runs {len(killed)} programs')
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        try:
            output = third.communicate(timeout=DEADLINE)[0]
            check(third.returncode == 137 and 'killed by signal 9' in output,
                  f'the killed program\'s run ended with {third.returncode}, saying {output!r}')
        except subprocess.TimeoutExpired:
            check(False, 'the run of a killed program did not end')

        prefixes = set(programs.values()) | set(third_programs.values())

        # A display that no X server answers: named, and nothing is run.
        unopened = unanswered_display()
        failed, _ = start(dict(run_env, DISPLAY=unopened))
        output = outputs([failed], 'the run at a display that no X server answers')[0]
        if output is not None:
            check(failed.returncode != 0 and f'run: cannot open the display {unopened}: no X server answers there'
                  in output, f'the run at {unopened} ended with {failed.returncode}, saying {output!r}')
            made = list(Path(repo, 'build').glob(f'run-desktop.{failed.pid}-*'))
            check(not made, f'the run at {unopened} made {made}')

        # Runs stopped from outside, one killed outright and one beside them,
        # all at once.
        stopped = [(start()[0], *stop) for stop in STOPS]
        killed_run, _ = start()
        beside, _ = start()
        stopped_and_killed(stopped, killed_run, beside)
        def lingering():
            return {process.pid: process for prefix in prefixes for process in wine_processes(prefix)}
        left = wait(lambda: not lingering())
        check(left, f'the runs left Wine processes: {lingering()}')
        kept = sorted(prefix for prefix in prefixes if Path(prefix).exists())
        check(not kept, f'the runs left {kept}')
        made = sorted(str(path.relative_to(home)) for path in home.rglob('*'))
        check(not made, f'the runs put {made} in a fresh HOME')
    finally:
        for run in runs:
            stop(run, 30, group=True)
        # What a failing run left behind: the processes of its group, then
        # the Wine processes of its prefix and the prefix.
        folders = {Path(prefix).parent for prefix in seen_prefixes}
        for run in runs:
            try:
                os.killpg(run.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            folders |= set(Path(repo, 'build').glob(f'run-desktop.{run.pid}-*'))
            if run.stdout:
                run.stdout.close()
        for folder in folders:
            if folder.exists():
                # As the tools stop a prefix's server, its temporary folder too.
                subprocess.run(['bash', '-c', 'source "$1" && stop_wine_server', 'stop', str(COMMON_SH)],
                               env=dict(run_env, WINEPREFIX=str(folder / 'prefix')),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                shutil.rmtree(folder, ignore_errors=True)
        desktop.end()
    if not failures:
        print('two runs, two managed windows, each closed with code 0; a killed one reported; an unanswered'
              ' display named; three stopped by signals as a shell reports them; a killed run\'s leftovers'
              ' removed by the next, beside a run that goes on; nothing left behind')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
