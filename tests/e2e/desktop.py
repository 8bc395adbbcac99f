"""The real trivolan.exe on a test session's virtual X server, seen and
driven the way a user would: screenshots, keystrokes, the window's place.

A session is a folder made by tools/test-session; its X server and Wine
prefix are used through tools/wine-run.
"""
import cmath
import ctypes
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


def program_processes(image, prefix):
    """The Linux processes in which Wine runs the given program in the given
    prefix. Wine names a program's process after the program: by the path it
    was started with when the loader runs it in its own process, by its
    Windows path when a launcher started it. Every Wine process carries its
    prefix in WINEPREFIX. The process that tools/wine-run starts may be a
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
        # Variables for the programs a check starts, and for nothing else.
        self.program_env = {}
        self._probe = None
        self._screen = None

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
        picture, taken = self._screen_of_session().grab()
        if path:
            ppm = b'P6 %d %d 255\n' % (picture.width, picture.height) + bytes(picture.rgb)
            subprocess.run(['convert', 'ppm:-', str(path)], input=ppm, check=True)
        return picture, taken

    def key_symbols(self, keycode):
        """The keysyms the X server's keymap gives a key, by name, level by level."""
        return self._screen_of_session().key_symbols(keycode)

    def screen_depth(self):
        return self._screen_of_session().depth

    def _screen_of_session(self):
        if self._screen is None:
            self._screen = Screen(self.display)
        return self._screen


class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, up to the colour masks."""
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_char)),
                ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int), ('red_mask', ctypes.c_ulong),
                ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong)]


class Screen:
    """The session's X screen, read through Xlib inside this process: a
    screenshot costs a copy of the frame buffer, not a program start, so a
    busy machine still gives readings close together in time."""

    Z_PIXMAP = 2
    ALL_PLANES = ctypes.c_ulong(-1).value

    def __init__(self, display):
        xlib = self.xlib = ctypes.CDLL('libX11.so.6')
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        xlib.XGetImage.restype = ctypes.POINTER(XImage)
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        xlib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        xlib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int)]
        xlib.XKeysymToString.restype = ctypes.c_char_p
        xlib.XKeysymToString.argtypes = [ctypes.c_ulong]
        xlib.XFree.argtypes = [ctypes.c_void_p]
        self.display = xlib.XOpenDisplay(display.encode())
        check(self.display, f'cannot open the X display {display}')
        self.root = xlib.XDefaultRootWindow(self.display)
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        xlib.XGetGeometry(self.display, self.root, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                          ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                          ctypes.byref(depth))
        self.width, self.height, self.depth = width.value, height.value, depth.value

    def grab(self):
        before = time.monotonic()
        image = self.xlib.XGetImage(self.display, self.root, 0, 0, self.width, self.height,
                                    self.ALL_PLANES, self.Z_PIXMAP)
        taken = (before + time.monotonic()) / 2
        check(bool(image), 'the X server gave no picture of the screen')
        try:
            fields = image.contents
            layout = (fields.bits_per_pixel, fields.red_mask, fields.green_mask, fields.blue_mask,
                      fields.byte_order)
            check(layout in PIXEL_LAYOUTS,
                  f'the screen has pixels of a kind not read here ({fields.bits_per_pixel} bits, masks'
                  f' {fields.red_mask:#x} {fields.green_mask:#x} {fields.blue_mask:#x},'
                  f' byte order {fields.byte_order})')
            size = fields.bits_per_pixel // 8
            stride, width, height = fields.bytes_per_line, fields.width, fields.height
            raw = ctypes.string_at(fields.data, stride * height)
        finally:
            self.xlib.XDestroyImage(image)
        if stride != size * width:
            raw = b''.join(raw[row * stride:row * stride + size * width] for row in range(height))
        return Picture(width, height, PIXEL_LAYOUTS[layout](raw, width * height)), taken

    def key_symbols(self, keycode):
        xlib = self.xlib
        per_key = ctypes.c_int()
        symbols = xlib.XGetKeyboardMapping(self.display, keycode, 1, ctypes.byref(per_key))
        check(bool(symbols), f'the X server gave no keysyms for keycode {keycode}')
        try:
            names = [(xlib.XKeysymToString(symbols[i]) or b'?').decode() if symbols[i] else 'NoSymbol'
                     for i in range(per_key.value)]
        finally:
            xlib.XFree(symbols)
        return names


def rgb_from_32_bits(raw, count):
    """Blue, green, red and a spare byte a pixel, as the X server keeps them."""
    rgb = bytearray(3 * count)
    rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
    return bytes(rgb)


# The channel levels of the colours the checks look for. A screen with fewer
# bits a channel cannot show them: it shows the value nearest to each, and
# that value reads as the level (204 grey shows as 206, 202, 206 on a 16-bit
# screen, and reads as 204, 204, 204).
LEVELS = sorted(set(GREY + YELLOW))


def channel_reading(bits):
    """The 8-bit reading of each value of a channel of the given bits, as a
    table for bytes.translate (values above the channel's top repeat)."""
    top = (1 << bits) - 1
    nearest = {round(level * top / 255): level for level in LEVELS}
    return bytes(nearest.get(value & top, round((value & top) * 255 / top)) for value in range(256))


RED_5, GREEN_6, BLUE_5 = channel_reading(5), channel_reading(6), channel_reading(5)
HIGH_GREEN = bytes((high & 7) << 3 for high in range(256))
LOW_GREEN = bytes(low >> 5 for low in range(256))
TOP_FIVE = bytes(high >> 3 for high in range(256))


def rgb_from_565(raw, count):
    """16-bit pixels, low byte first: red in the top five bits, green in the
    six below, blue in the lowest five. Green straddles the two bytes: its
    two parts are added byte for byte as one big number, which no byte of
    the sum can overflow (at most 56 + 7)."""
    low, high = raw[0::2], raw[1::2]
    green = (int.from_bytes(high.translate(HIGH_GREEN), 'little') +
             int.from_bytes(low.translate(LOW_GREEN), 'little')).to_bytes(count, 'little')
    rgb = bytearray(3 * count)
    rgb[0::3] = high.translate(TOP_FIVE).translate(RED_5)
    rgb[1::3] = green.translate(GREEN_6)
    rgb[2::3] = low.translate(BLUE_5)
    return bytes(rgb)


# Pixels the checks read, by (bits per pixel, red, green and blue masks, byte
# order): 24-bit colour in 32-bit pixels, and 16-bit colour.
PIXEL_LAYOUTS = {
    (32, 0xff0000, 0xff00, 0xff, 0): rgb_from_32_bits,
    (16, 0xf800, 0x07e0, 0x001f, 0): rgb_from_565,
}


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
        # What Wine writes, on both streams: a launcher of Wine's writes its
        # errors to standard output.
        self.errors = session.folder / f'trivolan-{len(Program.started)}.log'
        self.image = session.build / 'trivolan.exe'
        self.process = subprocess.Popen(
            [str(WINE_RUN), str(self.image), *arguments],
            env=dict(session.env, **session.program_env), stdin=subprocess.DEVNULL,
            stdout=self.errors.open('wb'), stderr=subprocess.STDOUT)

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
        """The Linux process that runs trivolan.exe itself: not the runner, not
        `wine`, not a launcher."""
        pids = program_processes(self.image, self.session.folder / 'prefix')
        check(pids, 'trivolan.exe is not running')
        check(len(pids) == 1, f'more than one trivolan.exe runs in the session: {pids}')
        return pids[0]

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
