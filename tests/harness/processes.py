"""What Linux tells of the processes Wine runs: the one scan of /proc for
Wine's processes, the one reader of a process's state, and which Wine runs
them."""
import os
import re
import subprocess
from pathlib import Path
from typing import NamedTuple

from .checks import Failure
from .repo import z_path


class WineProcess(NamedTuple):
    pid: int
    prefix: str  # its WINEPREFIX
    argv: list   # its command line, as str


def wine_processes(*starts):
    """The processes whose WINEPREFIX starts with one of the given paths: the
    processes of those prefixes, or of the prefixes under them. Only this
    root's: another chroot on the machine may run a clone at the same paths,
    and its processes have another root."""
    wanted = [f'WINEPREFIX={start}'.encode() for start in starts]
    root = os.stat('/')
    found = []
    for entry in os.scandir('/proc'):
        if not entry.name.isdigit():
            continue
        try:
            environment = Path(entry.path, 'environ').read_bytes().split(b'\0')
            prefix = next((item for item in environment
                           if any(item.startswith(start) for start in wanted)), None)
            if prefix is None:
                continue
            argv = Path(entry.path, 'cmdline').read_bytes().split(b'\0')
            their_root = os.stat(Path(entry.path, 'root'))
        except OSError:  # gone meanwhile, or not ours
            continue
        if (their_root.st_dev, their_root.st_ino) != (root.st_dev, root.st_ino):
            continue
        found.append(WineProcess(int(entry.name), prefix.split(b'=', 1)[1].decode(errors='replace'),
                                 [word.decode(errors='replace') for word in argv if word]))
    return found


def program_processes(image, prefix):
    """The Linux processes in which Wine runs the given program in the given
    prefix. Wine names a program's process after the program: by the path it
    was started with when the loader runs it in its own process, by its
    Windows path when a launcher started it. The process that tools/lib/wine_run.sh
    starts may be a launcher (Wine's start.exe, when the loader started is
    not of the program's word size), and a program that a launcher started
    is a child of init, not of whoever started it: so it is found by name,
    not by parent."""
    paths = {str(image), str(Path(image).resolve())}
    names = {name.lower() for path in paths for name in (path, z_path(path))}
    prefixes = {str(prefix), str(Path(prefix).resolve())}
    return [process.pid for process in wine_processes(*prefixes)
            if process.prefix in prefixes and process.argv and process.argv[0].lower() in names]


def stat_fields(pid, task=None):
    """The fields of /proc/PID/stat (or of its thread TID's) after the
    command's name, which may hold spaces and parentheses; None once the
    process has gone."""
    path = Path('/proc', str(pid), *(['task', str(task)] if task is not None else []), 'stat')
    try:
        return path.read_text().rpartition(')')[2].split()
    except OSError:
        return None


def state(pid, task=None):
    """The state letter (R, S, D, Z, ...) of the process or its thread; None
    once it has gone."""
    fields = stat_fields(pid, task)
    return fields[0] if fields else None


def has_ended(pid):
    """The process is no more, or a zombie waiting to be reaped."""
    return state(pid) in (None, 'Z')


def session_of(pid):
    """The process's session id, or None once it has gone."""
    fields = stat_fields(pid)
    return int(fields[3]) if fields else None


def status_number(pid, field):
    """A number from /proc/PID/status: a size such as VmRSS or VmHWM, in KiB,
    or a count such as Threads."""
    for line in Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith(field + ':'):
            return int(line.split()[1])
    raise Failure(f'no {field} for process {pid}')


def wine_major_version():
    """The major version of the installed Wine, as `wine --version` says it."""
    text = subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout
    found = re.match(r'wine-(\d+)', text.strip())
    if found is None:
        raise Failure(f'wine --version says {text.strip()!r}')
    return int(found.group(1))
