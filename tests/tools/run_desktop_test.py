#!/usr/bin/env python3
"""tools/run at a Linux desktop: on an X server with a window manager
(openbox), both started here and ended here, two runs at once each show
trivolan as a managed top-level window of its own, titled trivolan, with a
640x480 client area and the triangle turning in it, and no Wine desktop
window; the window manager's close ends one run and Alt+F4 (the window
manager's key for it) the other, each with code 0, printed; a third run whose
program is killed says so; no run leaves a Wine process or its prefix
behind, and a fresh HOME stays empty (no ~/.wine, no shader cache).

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
from pathlib import Path

from watching import check, failures, session_of, shader_caches, wait_for, wine_processes

DEADLINE = 60


def wait(what, deadline=DEADLINE):
    return wait_for(what, deadline)


def running_programs(start, runs):
    """{pid: WINEPREFIX} of the trivolan.exe processes in prefixes whose
    paths start with start that the given runs started: each run is a
    session of its own, and a program of another tools/run in a folder of
    the same name (a clone in another root, say) is none of this test's."""
    sessions = {run.pid for run in runs}
    return {pid: prefix for pid, (prefix, command) in wine_processes(start).items()
            if command.split(' ', 1)[0].endswith('trivolan.exe') and session_of(pid) in sessions}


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
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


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
        def start():
            before = set(desktop.windows())
            run = subprocess.Popen([repo / 'tools' / 'run'], env=run_env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
            runs.append(run)
            return run, before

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
                geometry = subprocess.run([repo / 'tools' / 'lib' / 'wine_run.sh', probe, 'geometry'],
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

        def lingering():
            return {pid: found for prefix in prefixes for pid, found in wine_processes(prefix).items()}
        left = wait(lambda: not lingering(), 15)
        check(left, f'the runs left Wine processes: {lingering()}')
        check(not any(Path(prefix).exists() for prefix in prefixes), f'the runs left {prefixes}')
        made = sorted(str(path.relative_to(home)) for path in home.rglob('*'))
        check(not made, f'the runs put {made} in a fresh HOME')
    finally:
        for run in runs:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGTERM)
                try:
                    run.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    os.killpg(run.pid, signal.SIGKILL)
                    run.wait()
        desktop.end()
    if not failures:
        print('two runs, two managed windows, each closed with code 0; a killed one reported;'
              ' nothing left behind')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
