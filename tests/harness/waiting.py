"""Waiting up to a deadline for what a check judges, never for a fixed
pause; and the one way a test stops a process it started."""
import os
import signal
import subprocess
import time

from .checks import Failure


def until(condition, within, what, pause=0.05):
    """condition()'s first true value within the given seconds, asked at
    least once and once more when they have passed. After that: a Failure
    saying what (a text, or a function that makes one of condition()'s last
    value); with what None, that last value, for a caller that counts its
    faults rather than raising them. condition() may raise a Failure itself,
    for an outcome no wait can change."""
    deadline = time.monotonic() + within
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            break
        time.sleep(max(0.0, min(pause, deadline - time.monotonic())))
    if value or what is None:
        return value
    raise Failure(what(value) if callable(what) else what)


def stop(process, within=10, ask=None, group=False):
    """Ends a process this test started: asks it to end (by ask(process),
    SIGTERM by default), gives it the seconds given, then kills it; with
    group, the signals go to its whole process group. Returns its exit
    status; a process that has ended already is only reaped."""
    if process.poll() is not None:
        return process.returncode

    def send(kill):
        try:
            if group:
                os.killpg(process.pid, signal.SIGKILL if kill else signal.SIGTERM)
            else:
                (process.kill if kill else process.terminate)()
        except ProcessLookupError:
            pass
    try:
        if ask is not None:
            ask(process)
        else:
            send(kill=False)
    except OSError:  # a pipe the process has closed already
        pass
    try:
        return process.wait(within)
    except subprocess.TimeoutExpired:
        send(kill=True)
        return process.wait()
