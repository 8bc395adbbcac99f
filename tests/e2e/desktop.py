"""The real trivolan.exe on a test session's virtual X server, seen and
driven the way a user would: screenshots, keystrokes, the window's place.

A session is a folder made by tools/test-session; its X server and Wine
prefix are used through tools/wine-run.
"""
import cmath
import math
import os
import re
import select
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
WINE_RUN = REPO / 'tools' / 'wine-run'

GREY = (204, 204, 204)
YELLOW = (255, 255, 0)


class Failure(Exception):
    """The program did not behave as it must."""


class WineFailure(Failure):
    """Wine itself failed to run a program of the check's own, so nothing was
    learnt about trivolan."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wine_child(runner_pid):
    """The Wine process a run of tools/wine-run started, or None while there is
    none. The runner has short-lived helpers too; Wine's process is the one
    named after Wine or, once it runs, after the program."""
    rows = subprocess.run(['ps', '-o', 'pid=,args=', '--ppid', str(runner_pid)],
                          capture_output=True, text=True).stdout.splitlines()
    for row in rows:
        pid, _, command = row.strip().partition(' ')
        name = command.split()[0].replace('\\', '/').rsplit('/', 1)[-1].lower() if command else ''
        if name.startswith('wine') or name.endswith('.exe'):
            return int(pid)
    return None


def proc_status(pid, field):
    """A number from /proc/PID/status: a size such as VmRSS or VmHWM, in KiB,
    or a count such as Threads."""
    for line in Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith(field + ':'):
            return int(line.split()[1])
    raise Failure(f'no {field} for process {pid}')


class Session:
    def __init__(self, folder, build):
        self.folder = Path(folder)
        self.build = Path(build)
        self.display = (self.folder / 'display').read_text().strip()
        self.env = dict(os.environ, TRIVOLAN_SESSION=str(self.folder))
        # X tools keep a plain locale; only Wine gets the Japanese one.
        self.x_env = {'DISPLAY': self.display, 'PATH': os.environ['PATH'], 'LC_ALL': 'C'}
        self._probe = None

    # -- the program --------------------------------------------------------
    def start(self, *arguments):
        program = Program(self, arguments)
        program.wait_window()
        return program

    def probe(self, *arguments, timeout=60):
        """Asks the session's serving probe one question: its exit code and output."""
        if self._probe is None:
            self._probe = Probe(self)
        return self._probe.ask(arguments, timeout)

    def end(self):
        Program.end_all()
        if self._probe is not None:
            self._probe.close()

    # -- what a user does and sees ------------------------------------------
    def keys(self, *keys):
        """Presses each key combination in turn, as xdotool names them."""
        for key in keys:
            subprocess.run(['xdotool', 'key', '--delay', '60', key], env=self.x_env, check=True)
            time.sleep(0.15)

    def screenshot(self, path=None):
        """The whole screen, with the moment it was taken."""
        before = time.monotonic()
        data = subprocess.run(['import', '-window', 'root', '-depth', '8', 'ppm:-'], env=self.x_env,
                              check=True, capture_output=True).stdout
        taken = (before + time.monotonic()) / 2
        if path:
            subprocess.run(['convert', 'ppm:-', str(path)], input=data, check=True)
        return Picture.from_ppm(data), taken


class Probe:
    """probe.exe serving the questions of one session from a single Wine
    process. Its answers end in a line "probe: N" with the question's exit
    code. Should Wine fail to start it, or should it go, it is started once
    more; a second failure is Wine's, and says what Wine wrote."""

    END = re.compile(r'^probe: (\d+)$')

    def __init__(self, session):
        self.session = session
        self.starts = 0
        self.process = None

    def _start(self):
        self.starts += 1
        self.errors = self.session.folder / f'probe-{self.starts}.err'
        self.process = subprocess.Popen(
            [str(WINE_RUN), '--direct', str(self.session.build / 'probe.exe'), 'serve'],
            env=self.session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self.errors.open('wb'), bufsize=0)
        self.pending = b''

    def ask(self, arguments, timeout):
        question = ' '.join(map(str, arguments))
        for attempt in range(2):
            if self.process is None or self.process.poll() is not None:
                self._start()
            try:
                return self._exchange(question, timeout)
            except (BrokenPipeError, EOFError):
                pass
            self.process.kill()
            self.process.wait()
            if attempt == 0:
                print(f'probe.exe ended while asked "{question}"; starting it again')
        wine_said = self.errors.read_text(errors='replace').strip()[-2000:]
        raise WineFailure(f'Wine could not run probe.exe for "{question}"'
                          f' (exit code {self.process.returncode}); Wine said: {wine_said or "nothing"}')

    def _exchange(self, question, timeout):
        self.process.stdin.write(question.encode() + b'\n')
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            while b'\n' not in self.pending:
                left = deadline - time.monotonic()
                ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, left))
                if not ready:
                    # Half an answer would mix with the next one's: start afresh then.
                    self.process.kill()
                    self.process.wait()
                    raise Failure(f'probe.exe gave no answer to "{question}" within {timeout} s')
                data = os.read(self.process.stdout.fileno(), 65536)
                if not data:
                    raise EOFError
                self.pending += data
            line, _, self.pending = self.pending.partition(b'\n')
            text = line.decode('utf-8', 'replace').rstrip('\r')
            end = self.END.match(text)
            if end:
                return int(end.group(1)), ''.join(f'{l}\n' for l in lines)
            lines.append(text)

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Program:
    """One run of trivolan.exe through the Wine runner."""

    started = []

    def __init__(self, session, arguments):
        self.session = session
        Program.started.append(self)
        self.errors = session.folder / f'trivolan-{len(Program.started)}.err'
        self.process = subprocess.Popen(
            [str(WINE_RUN), str(session.build / 'trivolan.exe'), *arguments],
            env=session.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.errors.open('wb'))

    def wait_window(self, timeout=60):
        """Waits for the main window; tells a program that ended first (and
        what Wine said then) from one that is still starting."""
        deadline = time.monotonic() + timeout
        while True:
            code, _ = self.session.probe('wait-window', 500)
            if code == 0:
                break
            ended = self.process.poll()
            if ended is not None:
                wine_said = self.errors.read_text(errors='replace').strip()[-2000:]
                raise Failure(f'trivolan.exe ended with exit code {ended} before its window'
                              f' appeared; Wine said: {wine_said or "nothing"}')
            check(time.monotonic() < deadline, f'the trivolan window did not appear in {timeout} s')
        time.sleep(0.5)  # the first frames

    def geometry(self):
        code, text = self.session.probe('geometry')
        check(code == 0, 'no trivolan window to measure')
        values = {}
        for line in text.splitlines():
            name, *numbers = line.split()
            values[name] = tuple(int(n) for n in numbers)
        return values

    def client(self, picture):
        x, y, width, height = self.geometry()['client']
        return picture.crop(x, y, width, height)

    def exit_code(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f'trivolan.exe did not end within {timeout} s')

    def pid(self):
        """The Wine process of trivolan.exe itself, a child of the runner."""
        pid = wine_child(self.process.pid)
        check(pid is not None, 'trivolan.exe is not running')
        return pid

    def resident_kib(self):
        return proc_status(self.pid(), 'VmRSS')

    def threads(self):
        return proc_status(self.pid(), 'Threads')

    def open_files(self):
        return len(os.listdir(f'/proc/{self.pid()}/fd'))

    def kill(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    @classmethod
    def end_all(cls):
        """Ends every run a check left going, so that none outlives it."""
        for program in cls.started:
            program.kill()


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        fields, offset = [], 0
        while len(fields) < 4:
            while data[offset:offset + 1].isspace():
                offset += 1
            end = offset
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[offset:end])
            offset = end
        check(fields[0] == b'P6' and fields[3] == b'255', 'unexpected screenshot format')
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, data[offset + 1:offset + 1 + 3 * width * height])

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        rows = [self.rgb[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + width)]
                for r in range(height)]
        return Picture(width, height, b''.join(rows))

    def count(self, colour):
        total = 0
        for i in range(0, len(self.rgb), 3):
            if self.rgb[i] == colour[0] and self.rgb[i + 1] == colour[1] and self.rgb[i + 2] == colour[2]:
                total += 1
        return total


class Triangle:
    """The yellow shape of a client-area picture, with y pointing up."""

    def __init__(self, picture):
        points = []
        rgb, width = picture.rgb, picture.width
        for y in range(picture.height):
            row = 3 * y * width
            for x in range(width):
                i = row + 3 * x
                if rgb[i] == 255 and rgb[i + 1] == 255 and rgb[i + 2] == 0:
                    points.append((x, picture.height - 1 - y))
        self.pixels = len(points)
        check(self.pixels > 0, 'no yellow triangle in the picture')
        self.centre = (sum(p[0] for p in points) / self.pixels,
                       sum(p[1] for p in points) / self.pixels)
        # Corners lie farthest out: the sum of (dx + i dy)^3 points along three
        # times their direction. A turn by 120 degrees gives the same picture.
        moment = sum(complex(x - self.centre[0], y - self.centre[1]) ** 3 for x, y in points)
        self.corner = math.degrees(cmath.phase(moment)) / 3 % 120
        # An equilateral triangle's second moments are the same in every
        # direction, whatever its angle; stretching it makes them differ.
        cx, cy = self.centre
        xx = sum((x - cx) ** 2 for x, _ in points)
        yy = sum((y - cy) ** 2 for _, y in points)
        xy = sum((x - cx) * (y - cy) for x, y in points)
        self.anisotropy = math.hypot(xx - yy, 2 * xy) / (xx + yy)


def side_for_height(client_height):
    """The triangle's side is 1.2 units of a view two units high."""
    return 1.2 * client_height / 2


def area_for_height(client_height):
    return math.sqrt(3) / 4 * side_for_height(client_height) ** 2


def turn_between(earlier, later):
    """Counter-clockwise turn from one corner direction to the next, taking
    the smaller of the possible readings (-60 to 60 degrees)."""
    return (later - earlier + 60) % 120 - 60
