"""The real trivolan.exe on a desktop, seen and driven the way a user would:
pictures of the screen, keystrokes, the window's place, its process.

The desktop's eyes and hands are a Windows program of the tests' own,
probe.exe (probe.py is its client): it reads the screen's pixels with GDI,
types with SendInput and asks Windows about windows and processes. So the
same cases run two ways:

- SessionDesktop: in a test session made by tools/lib/test_session.sh (a virtual X
  server and a Wine prefix), every program started through tools/lib/wine_run.sh.
  Keys go through the X server (xdotool), so that its keymap, and with it a
  session's keyboard layout, applies; the program's Linux process is found
  for what only Linux can tell (its mapped files and open descriptors), by
  this desktop alone.
- WindowsDesktop: as on Windows. On a Windows host the programs start
  directly; on Linux in a test session, each started by Wine's loader itself
  as Windows would start it, with the loader and environment that
  tools/lib/wine_run.sh --environment gives (the one definition of how a Windows
  program starts under Wine), and the harness then starts no X tool, loads
  no Xlib and reads nothing under /proc (a guard refuses them).

The cases never ask which host or which desktop they run on: a desktop says
what it can do (may_be_killed_by_wine, sees_linux_processes, ...).

A desktop may hold other trivolan windows than the case's (a developer's
own, on a Windows host): the probe is told the process of the case's
program and looks at, types into and ends that one alone. What a case
changes on the desktop (the work area, for a taskbar) the desktop records
before the change and sets back once the probe that made it has gone,
however it went.
"""
import os
import re
import signal
import subprocess
import sys
import threading
from pathlib import Path

from . import processes
from .checks import Failure, WineFailure, check
from .keymap import XKeymap
from .pictures import write_png
from .probe import Cover, Probe, started
from .repo import MAIN_WINDOW_CLASS_H, WINE_RUN, z_path
from .waiting import stop, until

ON_WINDOWS = sys.platform == 'win32'
# As on a Windows host: the cases take turns on one desktop, each with a
# folder of its own for its logs. Set by the host, or by TRIVOLAN_WINDOWS_HOST
# (tests/CMakeLists.txt sets it where CMake's switch of that name is on).
WINDOWS_HOST = ON_WINDOWS or os.environ.get('TRIVOLAN_WINDOWS_HOST') == '1'


def main_window_facts():
    """The main window's facts as shell/main_window_class.h defines them:
    {MAIN_WINDOW_CLASS: 'TRIVOLAN', MAIN_WINDOW_CLIENT_WIDTH: 640, ...}."""
    facts = {}
    text = MAIN_WINDOW_CLASS_H.read_text()
    for name, value in re.findall(r'^#define (MAIN_WINDOW_\w+) (.+)$', text, re.MULTILINE):
        facts[name] = value.strip('"') if value.startswith('"') else int(value)
    return facts


FACTS = main_window_facts()
# The client area's size when the window opens.
CLIENT_SIZE = (FACTS['MAIN_WINDOW_CLIENT_WIDTH'], FACTS['MAIN_WINDOW_CLIENT_HEIGHT'])


def test_logs(session):
    """The folder of a test's logs in a test session: its own, which
    TRIVOLAN_TEST_LOGS names where tools/lib/test_session.sh runs it (a
    shared session serves the tests of a slot in turn), else the session's."""
    return Path(os.environ.get('TRIVOLAN_TEST_LOGS') or session)


class NoDesktop(Exception):
    """No desktop to run a case on was given."""


def the_way(windows_asked):
    """The way the cases run: 'windows' where asked, and always on a Windows
    host; 'session' otherwise."""
    return 'windows' if ON_WINDOWS or windows_asked else 'session'


def desktop_for(way, case, build):
    """The desktop of the way for a run of the case: in the test session that
    TRIVOLAN_SESSION names, or on a Windows host, its own."""
    session = os.environ.get('TRIVOLAN_SESSION')
    if not ON_WINDOWS and not session:
        raise NoDesktop('TRIVOLAN_SESSION names no test session')
    return WindowsDesktop(build, case, session) if way == 'windows' else SessionDesktop(session, build)


class Desktop:
    """What the cases ask of a desktop, the same on every host: start the
    program, look at it, type, and ask the probe."""

    # Wine's server gives a process one second to leave once its last
    # Windows thread has ended, and then kills it: on a busy machine the
    # Linux exit status of a program that ended with 0 can be that of
    # SIGKILL, as tools/lib/wine_run.sh's shell gives it (128 + 9) or as Python
    # gives it for Wine's loader started directly (-9).
    may_be_killed_by_wine = True
    KILLED_BY_WINE = (128 + 9, -9)
    # Whether the process a desktop starts is the one Windows reports as the
    # main window's (not so where Wine's runner or a launcher stands between).
    started_process_is_windows = False
    # Whether the desktop finds the program's Linux process (linux_pid) for
    # what only Linux can tell.
    sees_linux_processes = False

    def __init__(self, build):
        self.build = Path(build)
        self.started = []
        self.covers = []
        self.watchers = []  # the probes of programs beside the case's (start_beside)
        self._probe = None
        self.judged = None  # the last picture a check looked at
        # Variables for the programs a check starts, and for nothing else.
        self.program_env = {}
        # The desktop's settings a probe has changed, as they were before:
        # {'work-area': (x, y, width, height)}.
        self.changed = {}

    def killed_by_wine(self, status):
        """Whether the Linux exit status is Wine's server killing a process
        that lingered after its program had ended."""
        return self.may_be_killed_by_wine and status in self.KILLED_BY_WINE

    def failure_name(self, case):
        """The name under which a failed case's pictures are saved."""
        return case

    # Each kind of desktop says how its Windows programs start; direct: one
    # that answers as it goes, on the caller's streams.
    def windows_command(self, program, arguments, direct=False):
        raise NotImplementedError

    def windows_env(self, program):
        raise NotImplementedError

    def windows_path(self, path):
        """How a Windows program names a file of the build."""
        return z_path(path)

    @property
    def folder(self):
        """Where a check keeps its logs."""
        raise NotImplementedError

    def start(self, *arguments):
        """The case's program, started and shown; the probe's questions are
        about it from then on."""
        self.desktop_up()
        return self._started(self._launch(self._the_probe(), arguments))

    def start_beside(self, *arguments):
        """Another trivolan.exe beside the case's, as a developer's own one
        would be: started and watched by a probe of its own, which the
        desktop's probe knows nothing of."""
        self.desktop_up()
        watcher = self._new_probe(f'beside-{len(self.watchers) + 1}')
        self.watchers.append(watcher)
        return self._started(self._launch_by_probe(watcher, arguments))

    def _started(self, program):
        self.started.append(program)
        program.wait_window()
        return program

    def _launch(self, probe, arguments):
        """Starts trivolan.exe with the arguments: its Program, watched by the
        probe."""
        raise NotImplementedError

    def _launch_by_probe(self, probe, arguments):
        """Through the probe, as another Windows program starts one: Windows
        gives the probe its process, the same on every host."""
        check(not self.program_env, 'the probe starts its programs in its own environment')
        errors = self.log('trivolan')
        code, text = probe.ask(['start', self.windows_path(self.build / 'trivolan.exe'),
                                self.windows_path(errors), *arguments], 60)
        found = re.match(r'pid (\d+)$', text.strip())
        check(code == 0 and found is not None, f'the probe could not start trivolan.exe: {text.strip()}')
        probe.program = int(found.group(1))
        return Program(self, probe, errors, windows_pid=probe.program)

    def desktop_up(self):
        """The serving probe answers, and with it the desktop is up: under
        Wine the probe brings up Wine's desktop before its first answer
        (tests/probe/wine_desktop.cpp says why), so no program of the check
        starts it."""
        self.probe('wait-window', 0)

    def log(self, name):
        """A new file for a program's output, numbered by the programs started."""
        return self.folder / f'{name}-{len(self.started) + 1}.log'

    def cover(self):
        """Another program's window over the main window of the case's last
        program and in front of it (probe.exe cover, a process of its own); it
        goes when the check ends."""
        self.desktop_up()
        probe = self.build / 'probe.exe'
        case_programs = [program for program in self.started if program.probe is self._probe]
        arguments = ['cover', case_programs[-1].windows_pid]
        cover = Cover(self.windows_command(probe, arguments, direct=True), self.windows_env(probe),
                      self.folder / f'cover-{len(self.covers) + 1}.err')
        self.covers.append(cover)
        return cover

    def taskbar(self, height):
        """A taskbar that high along the bottom of the screen, the serving
        probe's own: the probe's exit code and what it said. The work area it
        takes the bar's height off is recorded first, and set back once the
        probe has gone (restore)."""
        if 'work-area' not in self.changed:
            self.changed['work-area'] = self.work_area_set()
        return self.probe('taskbar', height)

    def kill_probe(self):
        """Kills the serving probe, as a question's deadline does; the next
        question starts it afresh."""
        self._the_probe().kill()

    def work_area_set(self):
        """The work area as it is set: (x, y, width, height)."""
        return self._work_area_set(lambda *request: self.probe(*request))

    @staticmethod
    def _work_area_set(ask):
        """The work area as a probe's ask reads it set ("set X Y W H" of
        work-area)."""
        code, text = ask('work-area')
        check(code == 0, f'the probe could not read the work area: {text.strip()}')
        found = re.search(r'^set (-?\d+) (-?\d+) (\d+) (\d+)$', text, re.MULTILINE)
        check(found is not None, f'the probe gives no work area as set: {text.strip()}')
        return tuple(map(int, found.groups()))

    def restore(self, ask):
        """Sets back, through a probe's ask, what a probe that has gone had
        changed on the desktop and left so (a killed probe does not set the
        work area back itself)."""
        if 'work-area' not in self.changed:
            return
        now, then = self._work_area_set(ask), self.changed['work-area']
        if now != then:
            code, text = ask('set-work-area', *then)
            check(code == 0, f'the work area, left at {now}, could not be set back to {then}: {text.strip()}')
            print(f'the work area, left at {now} by a probe that went, set back to {then}')

    def run(self, program, *arguments, timeout=120):
        """Runs a Windows program of the tests' own to its end: exit code and
        what it wrote on standard output."""
        self.desktop_up()
        # Into a file, not a pipe: a helper process of Wine's that the
        # program starts may inherit its streams and outlive it.
        output = self.folder / f'{Path(program).stem}.out'
        with output.open('wb') as stream:
            run = started(self.windows_command(self.build / program, arguments),
                          env=self.windows_env(self.build / program), stdin=subprocess.DEVNULL,
                          stdout=stream)
            try:
                code = run.wait(timeout)
            except subprocess.TimeoutExpired:
                stop(run, 0, ask=subprocess.Popen.kill)
                raise Failure(f'{program} did not end within {timeout} s')
        return code, output.read_text(errors='replace')

    def probe(self, *arguments, timeout=60):
        """Asks the probe one question: its exit code and output."""
        return self._the_probe().ask(arguments, timeout)

    def picture(self, what='client', timeout=30):
        """The main window's client area as the screen shows it, with the
        moment it was taken; it becomes the picture a failure shows."""
        taken = self._the_probe().picture(what, timeout)
        check(taken is not None, f'no picture of the {what}: no trivolan window')
        picture, _, moment = taken
        if what == 'client':
            self.judged = picture
        return picture, moment

    def screen(self):
        code, text = self.probe('screen')
        check(code == 0, 'the probe could not read the screen')
        return {line.split()[0]: int(line.split()[1]) for line in text.splitlines()}

    def screen_depth(self):
        return self.screen()['bits']

    def keys(self, *keys):
        """Types each key combination in turn (named as in alt+question,
        alt+shift+7, Escape, x) through the probe's SendInput."""
        code, text = self.probe('keys', *keys)
        check(code == 0, f'the probe could not type {" ".join(keys)}: {text.strip()}')

    def save_failure(self, name):
        """The picture the check judged last and the whole screen now, as
        failed-NAME.png and failed-NAME-screen.png in the build folder;
        returns what was saved."""
        saved = []
        if self.judged is not None:
            write_png(self.judged, self.build / f'failed-{name}.png')
            saved.append(self.build / f'failed-{name}.png')
        try:
            taken = self._the_probe().picture('screen', 30)
        except Failure:
            taken = None
        if taken is not None:
            write_png(taken[0], self.build / f'failed-{name}-screen.png')
            saved.append(self.build / f'failed-{name}-screen.png')
        return saved

    def forget_failure(self, name):
        for suffix in ('', '-screen'):
            (self.build / f'failed-{name}{suffix}.png').unlink(missing_ok=True)

    def end(self):
        """Ends what the case started, its programs alone, and sets back what
        it changed on the desktop; each step whatever the one before met."""
        faults = []

        def attempt(step, *arguments):
            try:
                step(*arguments)
            except Failure as fault:
                faults.append(fault)
        for cover in self.covers:
            attempt(cover.end)
        for program in self.started:
            attempt(program.kill)
        for probe in [self._probe, *self.watchers]:
            if probe is not None:
                attempt(probe.close)
        if self.changed:
            # The serving probe has set the work area back as it ended, if it
            # could: a probe started after it says how it is now.
            checker = self._new_probe('restore')
            attempt(self.restore, lambda *request: checker.ask(request, 60))
            attempt(checker.close)
        if faults:
            raise faults[0]

    def lingering(self, program):
        """What the system says of a program that has not ended in time: its
        process as Windows reports it, and the windows of its main thread."""
        code, text = program.ask('ended', 1000)
        ended = (f'Windows gives exit code {text.strip()}' if code == 0
                 else 'Windows gives no exit code for it within a second')
        windows = program.ask('windows')[1].strip() or 'none'
        return f'{ended}; windows of its main thread: {windows}'

    def _the_probe(self):
        if self._probe is None:
            self._probe = self._new_probe('probe', restarted=self.restore)
        return self._probe

    def _new_probe(self, name, restarted=None):
        probe = self.build / 'probe.exe'
        return Probe(self.windows_command(probe, ['serve'], direct=True), self.windows_env(probe),
                     self.folder, name, restarted)


class SessionDesktop(Desktop):
    """A test session of tools/lib/test_session.sh: its X server and Wine prefix,
    every program started through tools/lib/wine_run.sh."""

    sees_linux_processes = True

    def __init__(self, folder, build):
        super().__init__(build)
        self.session = Path(folder)
        self.display = (self.session / 'display').read_text().strip()
        self.env = dict(os.environ, TRIVOLAN_SESSION=str(self.session))
        # X tools keep a plain locale; only Wine gets the Japanese one.
        self.x_env = {'DISPLAY': self.display, 'PATH': os.environ['PATH'], 'LC_ALL': 'C'}
        self._keymap = None

    @property
    def folder(self):
        return test_logs(self.session)

    def _launch(self, probe, arguments):
        """Through tools/lib/wine_run.sh, as a user starts it; the probe learns
        its process from its window, the only one in the session."""
        errors = self.log('trivolan')
        image = self.build / 'trivolan.exe'
        # Wine's diagnostics for the program's user (winediag) go to its
        # log, and with them why Wine could not make its window.
        env = dict(self.windows_env(image), WINEDEBUG=WINE_DIAGNOSTICS)
        env.update(self.program_env)
        process = started(self.windows_command(image, arguments), env=env, stdin=subprocess.DEVNULL,
                          stdout=errors.open('wb'), stderr=subprocess.STDOUT)
        return Program(self, probe, errors, process=process)

    def windows_command(self, program, arguments, direct=False):
        return [str(WINE_RUN)] + (['--direct'] if direct else []) + [str(program), *map(str, arguments)]

    def windows_env(self, program):
        return self.env

    # What Linux alone can tell of a program under Wine.
    def linux_pid(self, program):
        """The Linux process that runs the program itself: not the runner, not
        `wine`, not a launcher."""
        pids = processes.program_processes(program.image, self.session / 'prefix')
        check(pids, f'{program.image.name} is not running')
        check(len(pids) == 1, f'more than one {program.image.name} runs in the session: {pids}')
        return pids[0]

    def resident_kib(self, program):
        return processes.status_number(self.linux_pid(program), 'VmRSS')

    def open_files(self, program):
        return len(os.listdir(f'/proc/{self.linux_pid(program)}/fd'))

    @staticmethod
    def has_mapped(pid, path):
        """Whether the Linux process has mapped the file."""
        return str(Path(path).resolve()) in Path(f'/proc/{pid}/maps').read_text()

    @staticmethod
    def process_gone(pid):
        """The Linux process has ended: it is no more, or a zombie waiting to
        be reaped."""
        return processes.has_ended(pid)

    def keys(self, *keys):
        """Presses each key combination in turn on the X server, as xdotool
        names them: the X server's keymap, the session's keyboard layout,
        makes the characters, as for a person at that keyboard."""
        for key in keys:
            subprocess.run(['xdotool', 'key', '--delay', '60', key], env=self.x_env, check=True)

    def lingering(self, program):
        """Also the state of each thread of the program's Linux process, and
        where in the kernel it waits."""
        seen = [super().lingering(program)]
        for pid in processes.program_processes(program.image, self.session / 'prefix'):
            threads = []
            for task in sorted(Path(f'/proc/{pid}/task').iterdir(), key=lambda t: int(t.name)):
                state = processes.state(pid, task.name)
                try:
                    wchan = (task / 'wchan').read_text().strip() or '-'
                except OSError:
                    continue
                if state is not None:
                    threads.append(f'{task.name} {state} {wchan}')
            seen.append(f'Linux process {pid}, threads: {", ".join(threads)}')
        return '; '.join(seen)

    def key_symbols(self, keycode):
        """The keysyms the X server's keymap gives a key, by name, level by level."""
        if self._keymap is None:
            self._keymap = XKeymap(self.display)
        return self._keymap.key_symbols(keycode)


class WindowsDesktop(Desktop):
    """As on Windows: each program started as Windows starts it. On Linux that
    is in the given test session, by Wine's loader itself."""

    # What the harness must not use this way (the guard below).
    X_TOOLS = {'xdotool', 'xwd', 'import', 'convert', 'xdpyinfo', 'setxkbmap', 'xprop', 'xwininfo'}
    # On a Windows host no Wine stands between: a program of the tests' own
    # that it starts gives its own exit status.
    may_be_killed_by_wine = not ON_WINDOWS
    # The probe starts the program, and Windows gives it the process id.
    started_process_is_windows = True
    # The seconds before CTest's timeout (TRIVOLAN_CASE_TIMEOUT) at which a
    # case ends itself, so that it still ends its programs and sets the
    # desktop back: CTest's own timeout kills the harness with the probe.
    ENDING_SECONDS = 40

    def __init__(self, build, case, session=None):
        super().__init__(build)
        # A case's logs: in its session, or as on a Windows host, where the
        # desktop is everyone's, a folder of its own.
        self._folder = self.build / 'windows-way' / case if WINDOWS_HOST else test_logs(session)
        self._folder.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ)
        if not ON_WINDOWS:
            check(session is not None, 'the Windows way runs on Linux only in a test session')
            self.env['TRIVOLAN_SESSION'] = str(session)
        self._starts = {}  # program: (loader, environment), from tools/lib/wine_run.sh
        guard_the_windows_way()
        self._expiry = None
        timeout = os.environ.get('TRIVOLAN_CASE_TIMEOUT', '')
        if timeout.isdigit() and int(timeout) > 2 * self.ENDING_SECONDS:
            self._expiry = threading.Timer(int(timeout) - self.ENDING_SECONDS, self._expire,
                                           [int(timeout) - self.ENDING_SECONDS])
            self._expiry.daemon = True
            self._expiry.start()

    def _expire(self, seconds):
        """The case has run out of its time: its probes go, so that its next
        question fails, and none starts again until the case ends."""
        print(f'the case has run {seconds} s, close to CTest\'s timeout: ending it', flush=True)
        for probe in [self._probe, *self.watchers]:
            if probe is not None:
                probe.refused = f'the case ran out of its {seconds} s'
                probe.kill()

    def end(self):
        if self._expiry is not None:
            self._expiry.cancel()
        for probe in [self._probe, *self.watchers]:
            if probe is not None:
                probe.refused = None
        super().end()

    @property
    def folder(self):
        return self._folder

    def _launch(self, probe, arguments):
        return self._launch_by_probe(probe, arguments)

    def failure_name(self, case):
        # Beside the session way's pictures of the same case in a build.
        return case if ON_WINDOWS else f'windows-{case}'

    def windows_command(self, program, arguments, direct=False):
        command = [str(program), *map(str, arguments)]
        return command if ON_WINDOWS else [self._wine_start(program)[0]] + command

    def windows_env(self, program):
        return self.env if ON_WINDOWS else self._wine_start(program)[1]

    def _wine_start(self, program):
        """Wine's loader for the program and the environment it starts in, as
        tools/lib/wine_run.sh --environment says: the session's prefix, of its kind,
        on its X server, in the Japanese locale of the program's users; a
        64-bit program through the 64-bit loader where Debian installs it
        apart, so that no launcher stands between."""
        program = Path(program)
        if program not in self._starts:
            said = subprocess.run([str(WINE_RUN), '--environment', str(program)], env=self.env,
                                  capture_output=True, text=True)
            if said.returncode != 0:
                # The harness's own tool, asked how to start a program of the build.
                raise Failure(f'the harness ran {WINE_RUN} --environment {program}, which failed'
                              f' (exit code {said.returncode}): {said.stderr.strip()}')
            loader, *lines = said.stdout.splitlines()
            env = dict(self.env)
            for line in lines:
                if line.startswith('-'):
                    env.pop(line[1:], None)
                else:
                    name, _, value = line.partition('=')
                    env[name] = value
            self._starts[program] = (loader, env)
        return self._starts[program]

    def windows_path(self, path):
        return str(Path(path).resolve()) if ON_WINDOWS else z_path(path)


def guard_the_windows_way():
    """From here on this process refuses to start an X tool, to load Xlib and
    to read anything under /proc: the Windows way asks Windows alone."""
    def refuse(event, arguments):
        if event == 'subprocess.Popen':
            executable, argv = arguments[0], arguments[1]
            name = os.path.basename(str(executable or (argv[0] if argv else '')))
            if name in WindowsDesktop.X_TOOLS:
                raise Failure(f'the Windows way started the X tool {name}')
        elif event == 'ctypes.dlopen' and 'X11' in str(arguments[0]):
            raise Failure(f'the Windows way loaded {arguments[0]}')
        elif event in ('open', 'os.listdir', 'os.scandir') and arguments and \
                str(arguments[0]).startswith('/proc'):
            raise Failure(f'the Windows way read {arguments[0]}')
    sys.addaudithook(refuse)


# What Wine says when a program's window cannot be made because Wine's
# desktop did not come up in time (tests/probe/wine_desktop.cpp): Wine gives
# the program no display driver and CreateWindow fails, so the program ends
# with exit code 1 as it would if its window were refused; this line alone
# tells the two apart. Wine writes it only with its winediag errors on.
WINE_DESKTOP_MISSING = 'The explorer process failed to start.'
WINE_DIAGNOSTICS = '-all,err+winediag'


class Program:
    """One run of trivolan.exe on a desktop, and the probe that watches it:
    started by that probe (windows_pid known from the start), or otherwise
    (process, a Popen), its process then learnt from its window."""

    def __init__(self, desktop, probe, errors, windows_pid=None, process=None):
        self.desktop, self.probe = desktop, probe
        # What it writes, on both streams: a launcher of Wine's writes its
        # errors to standard output.
        self.errors = errors
        self.image = desktop.build / 'trivolan.exe'
        self.windows_pid, self.process = windows_pid, process

    def ask(self, *request, timeout=60):
        """Asks the program's probe about this program."""
        if self.windows_pid is not None:
            self.probe.about(self.windows_pid)
        return self.probe.ask(request, timeout)

    def wait_window(self, timeout=60):
        """Waits for the main window; tells a program that ended first (and
        what it said then) from one that is still starting, and a program
        whose window Wine could not make for want of its desktop (Wine's
        failure) from one that failed by itself."""
        def shown():
            if self.ask('wait-window', 500)[0] == 0:
                return True
            ended = self.ended()
            if ended is not None:
                said = self.errors.read_text(errors='replace').strip()[-2000:]
                if self.process is None and not ON_WINDOWS:
                    # Wine gives a program that a Windows program starts the
                    # Linux standard error of that one, the probe's.
                    wine = self.probe.errors.read_text(errors='replace').strip()[-2000:]
                    said += f'; Wine wrote (with the probe\'s own): {wine or "nothing"}'
                fault = WineFailure if WINE_DESKTOP_MISSING in said else Failure
                raise fault(f'trivolan.exe ended with exit code {ended} before its window'
                            f' appeared; it said: {said or "nothing"}')
            return False
        until(shown, timeout, f'the trivolan window did not appear in {timeout} s', pause=0)
        if self.windows_pid is None:
            self.windows_pid = self.windows_process()['pid']
            self.probe.about(self.windows_pid)

    def ended(self):
        """Its exit code once it has ended, else None."""
        if self.process is not None:
            return self.process.poll()
        code, text = self.ask('ended', 0)
        return int(text.strip()) if code == 0 else None

    def geometry(self):
        code, text = self.ask('geometry')
        check(code == 0, 'no trivolan window to measure')
        values = {}
        for line in text.splitlines():
            name, *numbers = line.split()
            values[name] = tuple(int(n) for n in numbers)
        return values

    def windows_process(self):
        """The main window's process as Windows reports it: pid, image,
        working-set (KiB), threads, window-thread (1 if the window's thread is
        among them)."""
        code, text = self.ask('process')
        check(code == 0, 'the probe cannot open the trivolan process')
        values = {}
        for line in text.splitlines():
            name, _, value = line.partition(' ')
            values[name] = value if name == 'image' else int(value)
        return values

    def working_set_kib(self):
        return self.windows_process()['working-set']

    def exit_code(self, timeout=30):
        """Its exit status: the one the process that started it sees."""
        if self.process is not None:
            try:
                return self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        else:
            code, text = self.ask('ended', int(timeout * 1000), timeout=timeout + 30)
            if code == 0:
                return int(text.strip())
        seen = self.desktop.lingering(self)
        self.kill()
        raise Failure(f'trivolan.exe did not end within {timeout} s; {seen}')

    def kill(self):
        """Ends this program, and no other."""
        if self.process is not None:
            stop(self.process, 10)
            return
        try:
            code, text = self.ask('terminate')
        except Failure:
            if not ON_WINDOWS:
                raise
            # No probe to ask: Python ends a process by its id itself here.
            try:
                os.kill(self.windows_pid, signal.SIGTERM)
            except OSError:  # it has ended
                pass
            return
        check(code == 0, f'trivolan.exe (process {self.windows_pid}) could not be ended: {text.strip()}')
