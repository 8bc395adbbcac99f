"""The real trivolan.exe on a desktop, seen and driven the way a user would:
pictures of the screen, keystrokes, the window's place, its process.

The desktop's eyes and hands are a Windows program of the tests' own,
probe.exe: it reads the screen's pixels with GDI, types with SendInput and
asks Windows about windows and processes. So the same cases run two ways:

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
"""
import cmath
import math
import os
import queue
import re
import subprocess
import sys
import threading
import time
import zlib
from pathlib import Path

try:
    import fcntl  # for a bigger pipe, where the system has it
except ImportError:
    fcntl = None

REPO = Path(__file__).resolve().parents[2]
WINE_RUN = REPO / 'tools' / 'lib' / 'wine_run.sh'
ON_WINDOWS = sys.platform == 'win32'
# As on a Windows host: the cases take turns on one desktop, each with a
# folder of its own for its logs. Set by the host, or by TRIVOLAN_WINDOWS_HOST
# (tests/CMakeLists.txt sets it where CMake's switch of that name is on).
WINDOWS_HOST = ON_WINDOWS or os.environ.get('TRIVOLAN_WINDOWS_HOST') == '1'

GREY = (204, 204, 204)
YELLOW = (255, 255, 0)


def main_window_facts():
    """The main window's facts as shell/main_window_class.h defines them:
    {MAIN_WINDOW_CLASS: 'TRIVOLAN', MAIN_WINDOW_CLIENT_WIDTH: 640, ...}."""
    facts = {}
    text = (REPO / 'shell' / 'main_window_class.h').read_text()
    for name, value in re.findall(r'^#define (MAIN_WINDOW_\w+) (.+)$', text, re.MULTILINE):
        facts[name] = value.strip('"') if value.startswith('"') else int(value)
    return facts


FACTS = main_window_facts()
# The client area's size when the window opens.
CLIENT_SIZE = (FACTS['MAIN_WINDOW_CLIENT_WIDTH'], FACTS['MAIN_WINDOW_CLIENT_HEIGHT'])


class Failure(Exception):
    """The program did not behave as it must."""


class WineFailure(Failure):
    """Wine itself failed to run a program of the check's own, so nothing was
    learnt about trivolan."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def program_processes(image, prefix):
    """The Linux processes in which Wine runs the given program in the given
    prefix. Wine names a program's process after the program: by the path it
    was started with when the loader runs it in its own process, by its
    Windows path when a launcher started it. Every Wine process carries its
    prefix in WINEPREFIX. The process that tools/lib/wine_run.sh starts may be a
    launcher (Wine's start.exe, when the loader started is not of the
    program's word size), and a program that a launcher started is a child of
    init, not of whoever started it: so it is found by name, not by parent,
    among the processes that share this one's root directory."""
    paths = {str(image), str(Path(image).resolve())}
    # Another chroot on the machine may run a clone at the same paths; its
    # processes have another root.
    root = os.stat('/')
    names = {name.lower() for path in paths for name in (path, 'Z:' + path.replace('/', '\\'))}
    wanted = {f'WINEPREFIX={path}'.encode() for path in (prefix, Path(prefix).resolve())}
    found = []
    for entry in os.scandir('/proc'):
        if not entry.name.isdigit():
            continue
        try:
            argv0 = Path(entry.path, 'cmdline').read_bytes().split(b'\0')[0]
            if argv0.decode('utf-8', 'replace').lower() not in names:
                continue
            environment = Path(entry.path, 'environ').read_bytes().split(b'\0')
            their_root = os.stat(Path(entry.path, 'root'))
        except OSError:  # gone meanwhile
            continue
        if (their_root.st_dev, their_root.st_ino) != (root.st_dev, root.st_ino):
            continue
        if wanted.intersection(environment):
            found.append(int(entry.name))
    return found


def proc_state(stat):
    """The state letter (R, S, D, Z, ...) in a /proc/PID/stat or
    /proc/PID/task/TID/stat file."""
    return Path(stat).read_text().rpartition(')')[2].split()[0]


def proc_status(pid, field):
    """A number from /proc/PID/status: a size such as VmRSS or VmHWM, in KiB,
    or a count such as Threads."""
    for line in Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith(field + ':'):
            return int(line.split()[1])
    raise Failure(f'no {field} for process {pid}')


# -- pictures ------------------------------------------------------------------

# The channel levels of the colours the checks look for. A screen with fewer
# bits a channel cannot show them: it shows the value nearest to each, and
# that value reads as the level (204 grey shows as 206, 202, 206 on a 16-bit
# screen, and reads as 204, 204, 204).
LEVELS = sorted(set(GREY + YELLOW))


def channel_reading(bits):
    """The 8-bit reading of each 8-bit value GDI gives for a channel that the
    screen keeps in the given bits (GDI widens a channel keeping its top
    bits), as a table for bytes.translate."""
    top = (1 << bits) - 1
    nearest = {round(level * top / 255): level for level in LEVELS}
    return bytes(nearest.get(value >> (8 - bits), round((value >> (8 - bits)) * 255 / top))
                 for value in range(256))


# How the pixels of a screen of so many bits a pixel read: 16-bit screens
# keep five bits of red, six of green and five of blue.
READINGS = {16: (channel_reading(5), channel_reading(6), channel_reading(5))}


def picture_from_probe(width, height, bits, rgb):
    reading = READINGS.get(bits)
    if reading:
        rgb = bytearray(rgb)
        for channel in range(3):
            rgb[channel::3] = bytes(rgb[channel::3]).translate(reading[channel])
        rgb = bytes(rgb)
    return Picture(width, height, rgb)


def write_png(picture, path):
    """The picture as a PNG file (8-bit RGB, no filter), by the standard
    library alone."""
    def chunk(kind, data):
        return (len(data).to_bytes(4, 'big') + kind + data +
                zlib.crc32(kind + data).to_bytes(4, 'big'))
    stride = 3 * picture.width
    rows = b''.join(b'\0' + picture.rgb[row * stride:(row + 1) * stride]
                    for row in range(picture.height))
    header = (picture.width.to_bytes(4, 'big') + picture.height.to_bytes(4, 'big') +
              bytes([8, 2, 0, 0, 0]))
    Path(path).write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                           chunk(b'IDAT', zlib.compress(rows, 6)) + chunk(b'IEND', b''))


# -- the probe -----------------------------------------------------------------

class Probe:
    """probe.exe serving the questions of one check from a single process.
    Its answers end in a line "probe: N" with the question's exit code; a
    picture comes as a line "picture W H BITS X Y BYTES" and its bytes. A
    thread reads what it writes, so that waiting for an answer has a deadline
    on every host. Should it fail to start, or go, it is started once more; a
    second failure is the system's (Wine's), and says what it wrote."""

    END = re.compile(rb'^probe: (\d+)\r?$')

    def __init__(self, command, env, folder):
        self.command, self.env, self.folder = command, env, Path(folder)
        self.starts = 0
        self.process = None

    def _start(self):
        self.starts += 1
        self.errors = self.folder / f'probe-{self.starts}.err'
        self.process = subprocess.Popen(self.command, env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.errors.open('wb'),
                                        bufsize=0)
        if fcntl is not None and hasattr(fcntl, 'F_SETPIPE_SZ'):
            # A pipe that holds a whole picture, so that it comes in one or
            # two pieces rather than in sixteen of the usual 64 KiB.
            try:
                fcntl.fcntl(self.process.stdout.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
            except OSError:
                pass
        self.chunks = queue.Queue()
        # What the probe has written and no answer has taken yet; a picture
        # comes in pieces of a pipe's size, appended in place.
        self.pending = bytearray()
        threading.Thread(target=self._read, args=(self.process.stdout, self.chunks),
                         daemon=True).start()

    @staticmethod
    def _read(stream, chunks):
        while True:
            try:
                data = os.read(stream.fileno(), 1 << 20)
            except OSError:
                data = b''
            chunks.put(data)
            if not data:
                return

    def ask(self, arguments, timeout):
        """The exit code and the text of the answer."""
        code, lines, _ = self._ask(arguments, timeout)
        return code, ''.join(line + '\n' for line in lines)

    def picture(self, what, timeout):
        """(Picture, (x, y) on the screen, the moment it was taken) of the
        client area or the screen, or None when there was none."""
        code, _, picture = self._ask(['picture', what], timeout)
        return picture if code == 0 else None

    def _ask(self, arguments, timeout):
        question = ' '.join(map(str, arguments))
        for attempt in range(2):
            if self.process is None or self.process.poll() is not None:
                self._start()
            try:
                return self._exchange(question, timeout)
            except (BrokenPipeError, OSError, EOFError):
                pass
            self._kill()
            if attempt == 0:
                print(f'probe.exe ended while asked "{question}"; starting it again')
        said = self.errors.read_text(errors='replace').strip()[-2000:]
        raise WineFailure(f'probe.exe could not be run for "{question}"'
                          f' (exit code {self.process.returncode}); it said: {said or "nothing"}')

    def _kill(self):
        self.process.kill()
        self.process.wait()

    def _more(self, deadline, question):
        try:
            data = self.chunks.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            # Half an answer would mix with the next one's: start afresh then.
            self._kill()
            raise Failure(f'probe.exe gave no answer to "{question}" in time')
        if not data:
            raise EOFError
        self.pending += data

    def _exchange(self, question, timeout):
        self.process.stdin.write(question.encode() + b'\n')
        self.process.stdin.flush()
        sent = time.monotonic()
        deadline = sent + timeout
        lines, picture = [], None
        while True:
            while (end_of_line := self.pending.find(b'\n')) < 0:
                self._more(deadline, question)
            line = bytes(self.pending[:end_of_line])
            del self.pending[:end_of_line + 1]
            end = self.END.match(line)
            if end:
                return int(end.group(1)), lines, picture
            if line.startswith(b'picture '):
                # The picture was taken once its header came: between the
                # question and then.
                taken = (sent + time.monotonic()) / 2
                width, height, bits, x, y, size = map(int, line.split()[1:])
                while len(self.pending) < size:
                    self._more(deadline, question)
                rgb = bytes(self.pending[:size])
                del self.pending[:size]
                picture = (picture_from_probe(width, height, bits, rgb), (x, y), taken)
                continue
            lines.append(line.decode('utf-8', 'replace').rstrip('\r'))

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self._kill()


# -- desktops ------------------------------------------------------------------

class Desktop:
    """What the cases ask of a desktop, the same on every host: start the
    program, look at it, type, and ask the probe."""

    def __init__(self, build):
        self.build = Path(build)
        self.started = []
        self.covers = []
        self._probe = None
        self.judged = None  # the last picture a check looked at

    # Each kind of desktop says how its Windows programs start; direct: one
    # that answers as it goes, on the caller's streams.
    def windows_command(self, program, arguments, direct=False):
        raise NotImplementedError

    def windows_env(self, program):
        raise NotImplementedError

    def windows_path(self, path):
        """How a Windows program names a file of the build."""
        raise NotImplementedError

    @property
    def folder(self):
        """Where a check keeps its logs."""
        raise NotImplementedError

    def start(self, *arguments):
        program = Program(self, arguments)
        program.wait_window()
        return program

    def cover(self):
        """Another program's window over the main window and in front of it
        (probe.exe cover, a process of its own); it goes when the check ends."""
        cover = Cover(self)
        self.covers.append(cover)
        return cover

    def run(self, program, *arguments, timeout=120):
        """Runs a Windows program of the tests' own to its end: exit code and
        what it wrote on standard output."""
        # Into a file, not a pipe: a helper process of Wine's that the
        # program starts may inherit its streams and outlive it.
        output = self.folder / f'{Path(program).stem}.out'
        with output.open('wb') as stream:
            run = subprocess.Popen(self.windows_command(self.build / program, arguments),
                                   env=self.windows_env(self.build / program), stdin=subprocess.DEVNULL,
                                   stdout=stream)
            try:
                code = run.wait(timeout)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()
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
        for cover in self.covers:
            cover.end()
        for program in self.started:
            program.kill()
        if self._probe is not None:
            self._probe.close()

    def lingering(self, program):
        """What the system says of a program that has not ended in time: its
        process as Windows reports it, and the windows of its main thread."""
        code, text = self.probe('exit-code', 1000)
        ended = (f'Windows gives exit code {text.strip()}' if code == 0
                 else 'Windows gives no exit code for it within a second')
        windows = self.probe('windows')[1].strip() or 'none'
        return f'{ended}; windows of its main thread: {windows}'

    def _the_probe(self):
        if self._probe is None:
            probe = self.build / 'probe.exe'
            self._probe = Probe(self.windows_command(probe, ['serve'], direct=True),
                                self.windows_env(probe), self.folder)
        return self._probe


class SessionDesktop(Desktop):
    """A test session of tools/lib/test_session.sh: its X server and Wine prefix,
    every program started through tools/lib/wine_run.sh."""

    def __init__(self, folder, build):
        super().__init__(build)
        self.session = Path(folder)
        self.display = (self.session / 'display').read_text().strip()
        self.env = dict(os.environ, TRIVOLAN_SESSION=str(self.session))
        # X tools keep a plain locale; only Wine gets the Japanese one.
        self.x_env = {'DISPLAY': self.display, 'PATH': os.environ['PATH'], 'LC_ALL': 'C'}
        # Variables for the programs a check starts, and for nothing else.
        self.program_env = {}
        self._keymap = None

    @property
    def folder(self):
        return self.session

    def windows_command(self, program, arguments, direct=False):
        return [str(WINE_RUN)] + (['--direct'] if direct else []) + [str(program), *map(str, arguments)]

    def windows_env(self, program):
        return self.env

    def windows_path(self, path):
        return 'Z:' + str(Path(path).resolve()).replace('/', '\\')

    # What Linux alone can tell of a program under Wine.
    def linux_pid(self, program):
        """The Linux process that runs the program itself: not the runner, not
        `wine`, not a launcher."""
        pids = program_processes(program.image, self.session / 'prefix')
        check(pids, f'{program.image.name} is not running')
        check(len(pids) == 1, f'more than one {program.image.name} runs in the session: {pids}')
        return pids[0]

    def resident_kib(self, program):
        return proc_status(self.linux_pid(program), 'VmRSS')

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
        try:
            return proc_state(f'/proc/{pid}/stat') == 'Z'
        except OSError:
            return True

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
        for pid in program_processes(program.image, self.session / 'prefix'):
            threads = []
            for task in sorted(Path(f'/proc/{pid}/task').iterdir(), key=lambda t: int(t.name)):
                try:
                    state = proc_state(task / 'stat')
                    wchan = (task / 'wchan').read_text().strip() or '-'
                except OSError:
                    continue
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

    def __init__(self, build, case, session=None):
        super().__init__(build)
        # A case's logs: in its session, or as on a Windows host, where the
        # desktop is everyone's, a folder of its own.
        self._folder = self.build / 'windows-way' / case if WINDOWS_HOST else Path(session)
        self._folder.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ)
        if not ON_WINDOWS:
            check(session is not None, 'the Windows way runs on Linux only in a test session')
            self.env['TRIVOLAN_SESSION'] = str(session)
        self._starts = {}  # program: (loader, environment), from tools/lib/wine_run.sh
        guard_the_windows_way()

    @property
    def folder(self):
        return self._folder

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
                raise WineFailure(f'wine_run.sh --environment {program} failed ({said.returncode}):'
                                  f' {said.stderr.strip()}')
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
        path = Path(path).resolve()
        return str(path) if ON_WINDOWS else 'Z:' + str(path).replace('/', '\\')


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


class XKeymap:
    """The session's X keymap, read through Xlib."""

    def __init__(self, display):
        import ctypes
        self.ctypes = ctypes
        xlib = self.xlib = ctypes.CDLL('libX11.so.6')
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        xlib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int)]
        xlib.XKeysymToString.restype = ctypes.c_char_p
        xlib.XKeysymToString.argtypes = [ctypes.c_ulong]
        xlib.XFree.argtypes = [ctypes.c_void_p]
        self.display = xlib.XOpenDisplay(display.encode())
        check(self.display, f'cannot open the X display {display}')

    def key_symbols(self, keycode):
        xlib, ctypes = self.xlib, self.ctypes
        per_key = ctypes.c_int()
        symbols = xlib.XGetKeyboardMapping(self.display, keycode, 1, ctypes.byref(per_key))
        check(bool(symbols), f'the X server gave no keysyms for keycode {keycode}')
        try:
            names = [(xlib.XKeysymToString(symbols[i]) or b'?').decode() if symbols[i] else 'NoSymbol'
                     for i in range(per_key.value)]
        finally:
            xlib.XFree(symbols)
        return names


class Program:
    """One run of trivolan.exe on a desktop."""

    def __init__(self, desktop, arguments):
        self.desktop = desktop
        desktop.started.append(self)
        # What it writes, on both streams: a launcher of Wine's writes its
        # errors to standard output.
        self.errors = desktop.folder / f'trivolan-{len(desktop.started)}.log'
        self.image = desktop.build / 'trivolan.exe'
        env = dict(desktop.windows_env(self.image), **getattr(desktop, 'program_env', {}))
        self.process = subprocess.Popen(
            desktop.windows_command(self.image, arguments), env=env, stdin=subprocess.DEVNULL,
            stdout=self.errors.open('wb'), stderr=subprocess.STDOUT)

    def wait_window(self, timeout=60):
        """Waits for the main window; tells a program that ended first (and
        what it said then) from one that is still starting."""
        deadline = time.monotonic() + timeout
        while True:
            code, _ = self.desktop.probe('wait-window', 500)
            if code == 0:
                return
            ended = self.process.poll()
            if ended is not None:
                said = self.errors.read_text(errors='replace').strip()[-2000:]
                raise Failure(f'trivolan.exe ended with exit code {ended} before its window'
                              f' appeared; it said: {said or "nothing"}')
            check(time.monotonic() < deadline, f'the trivolan window did not appear in {timeout} s')

    def geometry(self):
        code, text = self.desktop.probe('geometry')
        check(code == 0, 'no trivolan window to measure')
        values = {}
        for line in text.splitlines():
            name, *numbers = line.split()
            values[name] = tuple(int(n) for n in numbers)
        return values

    def windows_process(self):
        """The main window's process as Windows reports it: pid, image,
        working-set (KiB), threads, window-thread (1 if the window's thread is
        among them), handles, gdi-objects, user-objects; -1 for a count the
        system does not give."""
        code, text = self.desktop.probe('process')
        check(code == 0, 'the probe cannot open the trivolan process')
        values = {}
        for line in text.splitlines():
            name, _, value = line.partition(' ')
            values[name] = value if name == 'image' else int(value)
        return values

    def working_set_kib(self):
        return self.windows_process()['working-set']

    def exit_code(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            seen = self.desktop.lingering(self)
            self.kill()
            raise Failure(f'trivolan.exe did not end within {timeout} s; {seen}')

    def kill(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Cover:
    """probe.exe cover: a window of another program over the main window. It
    comes in front once it has opened, and again each time it is asked."""

    def __init__(self, desktop):
        self.errors = desktop.folder / f'cover-{len(desktop.covers) + 1}.err'
        probe = desktop.build / 'probe.exe'
        self.process = subprocess.Popen(
            desktop.windows_command(probe, ['cover'], direct=True), env=desktop.windows_env(probe),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors.open('wb'), bufsize=0)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self._expect_in_front('once it opened')

    def _read(self):
        for line in iter(self.process.stdout.readline, b''):
            self.lines.put(line.decode('utf-8', 'replace').strip())
        self.lines.put(None)

    def _expect_in_front(self, when, timeout=60):
        try:
            said = self.lines.get(timeout=timeout)
        except queue.Empty:
            said = f'nothing in {timeout} s'
        if said is None:
            errors = self.errors.read_text(errors='replace').strip()[-2000:]
            raise WineFailure(f'probe.exe cover ended (exit code {self.process.wait()}); it said:'
                              f' {errors or "nothing"}')
        check(said == 'cover: in front', f'the cover did not come in front {when}: {said}')

    def front(self):
        """The cover comes in front again."""
        self.process.stdin.write(b'front\n')
        self.process.stdin.flush()
        self._expect_in_front('again')

    def end(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        rows = [self.rgb[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + width)]
                for r in range(height)]
        return Picture(width, height, b''.join(rows))

    def count(self, colour):
        total, at = 0, 0
        pixel = bytes(colour)
        while (at := self.rgb.find(pixel, at)) >= 0:
            if at % 3 == 0:
                total += 1
            at += 1
        return total


class Triangle:
    """The yellow shape of a client-area picture, with y pointing up."""

    def __init__(self, picture):
        # A triangle is convex: each row's yellow pixels are one run, and the
        # sums over a run of x, x squared and x cubed have closed forms. A row
        # whose yellow pixels are not one run is summed pixel by pixel.
        rows = []  # (y, [pixels, sum of x, of x squared, of x cubed]), rows with yellow
        yellow = b'\xff\xff\x00'
        width = picture.width
        for row in range(picture.height):
            line = picture.rgb[3 * row * width:3 * (row + 1) * width]
            first = aligned_find(line, yellow)
            if first is None:
                continue
            last = aligned_rfind(line, yellow)
            if line[3 * first:3 * last + 3] == yellow * (last - first + 1):
                power = run_power_sums(first, last)
            else:
                xs = [x for x in range(first, last + 1) if line[3 * x:3 * x + 3] == yellow]
                power = [float(len(xs)), float(sum(xs)), float(sum(x * x for x in xs)),
                         float(sum(x ** 3 for x in xs))]
            rows.append((picture.height - 1 - row, power))
        count = sum(power[0] for _, power in rows)
        self.pixels = int(count)
        check(self.pixels > 0, 'no yellow triangle in the picture')
        cx = sum(power[1] for _, power in rows) / count
        cy = sum(y * power[0] for y, power in rows) / count
        self.centre = (cx, cy)
        # Corners lie farthest out: the sum of (dx + i dy)^3 points along three
        # times their direction. A turn by 120 degrees gives the same picture.
        moment = 0j
        xx = yy = xy = 0.0
        for y, (n, s1, s2, s3) in rows:
            dy = y - cy
            # Sums over the row of dx, dx^2 and dx^3 with dx = x - cx.
            d1 = s1 - n * cx
            d2 = s2 - 2 * cx * s1 + n * cx * cx
            d3 = s3 - 3 * cx * s2 + 3 * cx * cx * s1 - n * cx ** 3
            moment += complex(d3 - 3 * d1 * dy * dy, 3 * d2 * dy - n * dy ** 3)
            xx += d2
            yy += n * dy * dy
            xy += d1 * dy
        self.corner = math.degrees(cmath.phase(moment)) / 3 % 120
        # An equilateral triangle's second moments are the same in every
        # direction, whatever its angle; stretching it makes them differ.
        self.anisotropy = math.hypot(xx - yy, 2 * xy) / (xx + yy)


def aligned_find(line, pixel):
    """The first pixel of a row of RGB bytes that has the given colour."""
    at = line.find(pixel)
    while at >= 0 and at % 3:
        at = line.find(pixel, at + 1)
    return at // 3 if at >= 0 else None


def aligned_rfind(line, pixel):
    at = line.rfind(pixel)
    while at >= 0 and at % 3:
        at = line.rfind(pixel, 0, at + 2)
    return at // 3 if at >= 0 else None


def run_power_sums(first, last):
    """Count and sums of x, x^2 and x^3 for x from first to last."""
    def up_to(n):  # sums for x from 0 to n
        return [n + 1, n * (n + 1) / 2, n * (n + 1) * (2 * n + 1) / 6, (n * (n + 1) / 2) ** 2]
    high = up_to(last)
    low = up_to(first - 1) if first > 0 else [0, 0, 0, 0]
    return [float(h - l) for h, l in zip(high, low)]


def side_for_height(client_height):
    """The triangle's side is 1.2 units of a view two units high."""
    return 1.2 * client_height / 2


def area_for_height(client_height):
    return math.sqrt(3) / 4 * side_for_height(client_height) ** 2


def turn_between(earlier, later):
    """Counter-clockwise turn from one corner direction to the next, taking
    the smaller of the possible readings (-60 to 60 degrees)."""
    return (later - earlier + 60) % 120 - 60
