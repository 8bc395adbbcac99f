"""The client of probe.exe, the tests' own Windows program that reads the
screen, types and asks Windows about windows and processes: its serving
mode (questions and answers over its pipes) and its cover (another
program's window over the main window). One reader thread serves both."""
import os
import queue
import re
import shlex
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


# The probe's exit codes for a question asked wrongly (tests/probe/probe.h's
# Outcome): a fault of the harness, not of Wine.
ASKED_WRONGLY = {2: 'arguments it does not take', 3: 'a request out of turn'}


def harness_fault(command, code):
    """What to say when a Windows program of the tests' own did not run
    through the harness's fault, None when Wine is to blame: the harness
    named a program that is not there, or asked it what it does not take."""
    shown = ' '.join(map(shlex.quote, map(str, command)))
    program = next((word for word in map(str, command) if word.lower().endswith('.exe')), None)
    if program is not None and not Path(program).is_file():
        return f'the harness ran {shown}: there is no {program}'
    if code in ASKED_WRONGLY:
        return f'the harness ran {shown}, which refused it ({ASKED_WRONGLY[code]}, exit code {code})'
    return None


def first_line(text):
    return text.splitlines()[0] if text else 'nothing'


def started(command, **options):
    """subprocess.Popen(command, **options); a command that cannot be
    started at all is the harness's fault, and says which it was."""
    try:
        return subprocess.Popen(command, **options)
    except OSError as error:
        raise Failure(f'the harness could not run {" ".join(map(shlex.quote, map(str, command)))}: {error}')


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


def request_line(arguments):
    """A request as the serving probe reads it: its words, each in double
    quotes where it holds a space or a tab, or nothing."""
    words = [str(argument) for argument in arguments]
    for word in words:
        if '"' in word or '\n' in word:
            raise ValueError(f'the probe takes no word with a quote or a line end: {word!r}')
    return ' '.join(f'"{word}"' if not word or ' ' in word or '\t' in word else word for word in words)


class Probe:
    """probe.exe serving the questions of one check from a single process.
    Its answers end in a line "probe: N" with the question's exit code; a
    picture comes as a line "picture W H BITS X Y BYTES" and its bytes.
    Should it fail to start, or go, it is started once more; a second
    failure is the system's (Wine's), and says what it wrote.

    The questions about the main window are about the program of the
    process it was told of (about); a probe started afresh is told again,
    after restarted(ask) has had its say: a function, given the new probe's
    ask, that sets back what the probe that went had changed on the
    desktop. Once refused (a reason), it is not started again."""

    END = re.compile(rb'^probe: (\d+)$')

    def __init__(self, command, env, folder, name='probe', restarted=None):
        self.command, self.env, self.folder, self.name = command, env, Path(folder), name
        self.restarted = restarted
        self.starts = 0
        self.process = None
        self.program = None  # the process id the questions are about
        self.refused = None

    def _start(self):
        if self.refused:
            raise Failure(self.refused)
        self.starts += 1
        self.errors = self.folder / f'{self.name}-{self.starts}.err'
        self.process = started(self.command, env=self.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=self.errors.open('wb'), bufsize=0)
        self.reader = PipeReader(self.process.stdout)
        self.afresh = self.starts > 1

    def _resume(self):
        """A probe started afresh: first what the one that went left, then the
        program it was about."""
        if not self.afresh:
            return
        self.afresh = False
        print(f'{self.name}.exe started afresh')

        def ask(*arguments):
            return self._answer(self._exchange(request_line(arguments), 30))
        if self.restarted is not None:
            self.restarted(ask)
        if self.program is not None:
            code, text = ask('program', self.program)
            check(code == 0, f'the probe started afresh cannot find process {self.program}: {text.strip()}')

    def about(self, pid):
        """From now on the questions about the main window are about that
        of the process pid."""
        if pid != self.program:
            code, text = self.ask(['program', pid], 30)
            check(code == 0, f'the probe cannot find process {pid}: {text.strip()}')
            self.program = pid

    def kill(self):
        """Kills the probe, as a deadline does (its next question starts it
        afresh)."""
        if self.process is not None:
            self._kill()

    def ask(self, arguments, timeout):
        """The exit code and the text of the answer."""
        return self._answer(self._ask(arguments, timeout))

    @staticmethod
    def _answer(exchanged):
        code, lines, _ = exchanged
        return code, ''.join(line + '\n' for line in lines)

    def picture(self, what, timeout):
        """(Picture, (x, y) on the screen, the moment it had been taken by)
        of the client area or the screen, or None when there was none."""
        code, _, picture = self._ask(['picture', what], timeout)
        return picture if code == 0 else None

    def _ask(self, arguments, timeout):
        question = request_line(arguments)
        for attempt in range(2):
            if self.process is None or self.process.poll() is not None:
                self._start()
            try:
                self._resume()
                return self._exchange(question, timeout)
            except (BrokenPipeError, OSError, EOFError):
                pass
            self._kill()
            if attempt == 0:
                print(f'probe.exe ended while asked "{question}"; starting it again')
        said = self.errors.read_text(errors='replace').strip()
        fault = harness_fault(self.command, self.process.returncode)
        if fault is not None:
            raise Failure(f'{fault}; it said: {first_line(said)}')
        said = said[-2000:] or 'nothing'
        raise WineFailure(f'probe.exe could not be run for "{question}"'
                          f' (exit code {self.process.returncode}, started as'
                          f' {" ".join(map(shlex.quote, map(str, self.command)))}); it said: {said}')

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
        self.command = command
        self.process = started(command, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=self.errors.open('wb'), bufsize=0)
        self.reader = PipeReader(self.process.stdout)
        self._expect_in_front('once it opened')

    def _expect_in_front(self, when, timeout=60):
        try:
            said = self.reader.line(time.monotonic() + timeout)
        except EOFError:
            errors = self.errors.read_text(errors='replace').strip()
            code = self.process.wait()
            fault = harness_fault(self.command, code)
            if fault is not None:
                raise Failure(f'{fault}; it said: {first_line(errors)}')
            raise WineFailure(f'probe.exe cover ended (exit code {code}); it said: {errors[-2000:] or "nothing"}')
        said = f'nothing in {timeout} s' if said is None else said.decode('utf-8', 'replace').strip()
        check(said == 'cover: in front', f'the cover did not come in front {when}: {said}')

    def front(self):
        """The cover comes in front again."""
        self.process.stdin.write(b'front\n')
        self.process.stdin.flush()
        self._expect_in_front('again')

    def end(self):
        stop(self.process, 10, ask=lambda process: process.stdin.close())
