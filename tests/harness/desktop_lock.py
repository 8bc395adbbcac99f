"""The desktop's lock: one case at a time on a desktop that is everyone's.

On a Windows host the cases run on the developer's own desktop, and two
runs may share it: `ctest --preset windows-x86` and `windows-x64` from two
prompts, or an IDE's test runner beside a prompt. CTest's resource lock
holds within one `ctest` process alone, so every case that uses the desktop
also takes this lock, which holds across processes:

- on Windows, a named mutex in the session's namespace (Local\\), which is
  the desktop's: Windows releases it when its holder ends however it ends,
  and it leaves no file behind;
- off Windows, where a test session stands for the desktop, a lock
  (flock) on a file in that session's folder, which the system releases in
  the same way.

A case that finds the desktop taken says so on one line and waits for it,
up to a deadline.
"""
import os
import sys
import time
from contextlib import contextmanager
from pathlib import Path

from .checks import Failure
from .waiting import until

MUTEX_NAME = 'Local\\trivolan-desktop'
LOCK_FILE = 'desktop.lock'
# Longer than any one case holds the desktop, shorter than CTest's timeout
# for a case (300 s), so that a case that never gets it says why.
WAIT_SECONDS = 240


class _WindowsMutex:
    def __init__(self):
        import ctypes
        from ctypes import wintypes
        self.kernel32 = ctypes.WinDLL('kernel32', use_last_error=True)
        self.kernel32.CreateMutexW.restype = wintypes.HANDLE
        self.kernel32.CreateMutexW.argtypes = (wintypes.LPVOID, wintypes.BOOL, wintypes.LPCWSTR)
        self.kernel32.WaitForSingleObject.restype = wintypes.DWORD
        self.kernel32.WaitForSingleObject.argtypes = (wintypes.HANDLE, wintypes.DWORD)
        self.kernel32.ReleaseMutex.argtypes = (wintypes.HANDLE,)
        self.kernel32.CloseHandle.argtypes = (wintypes.HANDLE,)
        self.handle = self.kernel32.CreateMutexW(None, False, MUTEX_NAME)
        if not self.handle:
            raise Failure(f'could not make the desktop\'s mutex {MUTEX_NAME}: error {ctypes.get_last_error()}')
        self.where = f'the mutex {MUTEX_NAME}'

    def try_take(self, milliseconds=0):
        # WAIT_OBJECT_0, or WAIT_ABANDONED: its holder ended without releasing it.
        return self.kernel32.WaitForSingleObject(self.handle, milliseconds) in (0, 0x80)

    def wait(self, deadline):
        return self.try_take(max(0, int((deadline - time.monotonic()) * 1000)))

    def release(self):
        self.kernel32.ReleaseMutex(self.handle)
        self.kernel32.CloseHandle(self.handle)


class _LockFile:
    def __init__(self, folder):
        import fcntl
        self.fcntl = fcntl
        self.path = Path(folder) / LOCK_FILE
        self.stream = self.path.open('a+')
        self.where = str(self.path)

    def try_take(self):
        try:
            self.fcntl.flock(self.stream, self.fcntl.LOCK_EX | self.fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        return True

    def wait(self, deadline):
        return until(self.try_take, max(0.0, deadline - time.monotonic()), None)

    def release(self):
        self.stream.close()  # which releases the lock


@contextmanager
def desktop_held(what):
    """The desktop, for WHAT (a case's name) alone while the block runs: on
    Windows its session's, off Windows that of the test session that
    TRIVOLAN_SESSION names."""
    session = os.environ.get('TRIVOLAN_SESSION')
    if sys.platform == 'win32':
        lock = _WindowsMutex()
    elif session:
        lock = _LockFile(session)
    else:
        raise Failure('no desktop to take: TRIVOLAN_SESSION names no test session')
    if not lock.try_take():
        print(f'{what}: waiting for the desktop, which another run\'s case holds ({lock.where})', flush=True)
        if not lock.wait(time.monotonic() + WAIT_SECONDS):
            lock.release()
            raise Failure(f'the desktop stayed taken by another run for {WAIT_SECONDS} s ({lock.where})')
    try:
        yield
    finally:
        lock.release()

