"""The client of probe.exe, the tests' own Windows program that reads the
screen, types and asks Windows about windows and processes: its serving
mode (questions and answers over its pipes) and its cover (another
program's window over the main window). One reader thread serves both."""
import os
import queue
import re
import subprocess
import threading
import time
from pathlib import Path

from .checks import Failure, WineFailure, check
from .pictures import Picture
from .waiting import stop

try:
    import fcntl  # for a bigger pipe, where the system has it
except ImportError:
    fcntl = None


class PipeReader:
    """What a process writes on a pipe, read by a thread of its own, so that
    waiting for it has a deadline on every host. What came and nothing has
    taken yet is kept; a picture comes in pieces of a pipe's size, appended
    in place."""

    def __init__(self, stream):
        if fcntl is not None and hasattr(fcntl, 'F_SETPIPE_SZ'):
            # A pipe that holds a whole picture, so that it comes in one or
            # two pieces rather than in sixteen of the usual 64 KiB.
            try:
                fcntl.fcntl(stream.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
            except OSError:
                pass
        self.chunks = queue.Queue()
        self.pending = bytearray()
        threading.Thread(target=self._read, args=(stream, self.chunks), daemon=True).start()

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

    def _more(self, deadline):
        """More of what came, by the deadline (time.monotonic()): False when
        nothing came by then; EOFError once the pipe has closed."""
        try:
            data = self.chunks.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return False
        if not data:
            raise EOFError
        self.pending += data
        return True

    def line(self, deadline):
        """The next line, without its line end, or None when none came by
        the deadline."""
        while (end := self.pending.find(b'\n')) < 0:
            if not self._more(deadline):
                return None
        line = bytes(self.pending[:end]).rstrip(b'\r')
        del self.pending[:end + 1]
        return line

    def take(self, size, deadline):
        """The next size bytes, or None when they did not all come by the
        deadline."""
        while len(self.pending) < size:
            if not self._more(deadline):
                return None
        data = bytes(self.pending[:size])
        del self.pending[:size]
        return data


class Probe:
    """probe.exe serving the questions of one check from a single process.
    Its answers end in a line "probe: N" with the question's exit code; a
    picture comes as a line "picture W H BITS X Y BYTES" and its bytes.
    Should it fail to start, or go, it is started once more; a second
    failure is the system's (Wine's), and says what it wrote."""

    END = re.compile(rb'^probe: (\d+)$')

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
        self.reader = PipeReader(self.process.stdout)

    def ask(self, arguments, timeout):
        """The exit code and the text of the answer."""
        code, lines, _ = self._ask(arguments, timeout)
        return code, ''.join(line + '\n' for line in lines)

    def picture(self, what, timeout):
        """(Picture, (x, y) on the screen, the moment it had been taken by)
        of the client area or the screen, or None when there was none."""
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
        stop(self.process, 0, ask=subprocess.Popen.kill)

    def _exchange(self, question, timeout):
        self.process.stdin.write(question.encode() + b'\n')
        self.process.stdin.flush()
        sent = time.monotonic()
        deadline = sent + timeout
        lines, picture = [], None
        while True:
            line = self.reader.line(deadline)
            if line is None:
                self._late(question)
            end = self.END.match(line)
            if end:
                return int(end.group(1)), lines, picture
            if line.startswith(b'picture '):
                # The picture was taken by the time its header came, which
                # is the moment it carries: a starved probe may take it
                # late, a starved reader may see it come late, but neither
                # makes it earlier than it was.
                taken = time.monotonic()
                width, height, bits, x, y, size = map(int, line.split()[1:])
                rgb = self.reader.take(size, deadline)
                if rgb is None:
                    self._late(question)
                picture = (Picture.from_screen(width, height, bits, rgb), (x, y), taken)
                continue
            lines.append(line.decode('utf-8', 'replace'))

    def _late(self, question):
        # Half an answer would mix with the next one's: start afresh then.
        self._kill()
        raise Failure(f'probe.exe gave no answer to "{question}" in time')

    def close(self):
        if self.process is not None:
            stop(self.process, 5, ask=lambda process: process.stdin.close())


class Cover:
    """probe.exe cover: a window of another program over the main window. It
    comes in front once it has opened, and again each time it is asked."""

    def __init__(self, command, env, errors):
        self.errors = Path(errors)
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.errors.open('wb'),
                                        bufsize=0)
        self.reader = PipeReader(self.process.stdout)
        self._expect_in_front('once it opened')

    def _expect_in_front(self, when, timeout=60):
        try:
            said = self.reader.line(time.monotonic() + timeout)
        except EOFError:
            errors = self.errors.read_text(errors='replace').strip()[-2000:]
            raise WineFailure(f'probe.exe cover ended (exit code {self.process.wait()}); it said:'
                              f' {errors or "nothing"}')
        said = f'nothing in {timeout} s' if said is None else said.decode('utf-8', 'replace').strip()
        check(said == 'cover: in front', f'the cover did not come in front {when}: {said}')

    def front(self):
        """The cover comes in front again."""
        self.process.stdin.write(b'front\n')
        self.process.stdin.flush()
        self._expect_in_front('again')

    def end(self):
        stop(self.process, 10, ask=lambda process: process.stdin.close())
