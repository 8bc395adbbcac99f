"""What the tools' tests that watch processes share: checks that are
counted, not raised, so that one run reports every fault; waits up to a
deadline; and the processes that run in given Wine prefixes."""
import os
import time
from pathlib import Path

failures = []


def check(condition, message):
    """Counts and prints a fault when condition is false; returns it."""
    if not condition:
        failures.append(message)
        print(f'FAILED: {message}')
    return condition


def wait_for(what, deadline):
    """what()'s first true value within deadline seconds, else its last."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(0.05)
    return what()


def wine_processes(start):
    """{pid: (WINEPREFIX, command line)} of the processes whose WINEPREFIX
    starts with start: the processes of that prefix, or of those prefixes."""
    wanted = f'WINEPREFIX={start}'.encode()
    found = {}
    for entry in os.scandir('/proc'):
        if not entry.name.isdigit():
            continue
        try:
            for item in Path(entry.path, 'environ').read_bytes().split(b'\0'):
                if item.startswith(wanted):
                    command = Path(entry.path, 'cmdline').read_bytes().replace(b'\0', b' ')
                    found[int(entry.name)] = (item.split(b'=', 1)[1].decode(),
                                              command.decode(errors='replace').strip())
        except OSError:
            continue
    return found


def session_of(pid):
    """The session id of process pid (the fourth field of /proc/PID/stat
    after its command's name), or None once it has gone."""
    try:
        stat = Path('/proc', str(pid), 'stat').read_text()
    except OSError:
        return None
    return int(stat.rsplit(')', 1)[1].split()[3])


def shader_caches(folder):
    """Mesa's shader caches in folder that hold something: mesa_shader_cache
    (a folder of a file for each shader, Mesa 22 of Debian 12) or
    mesa_shader_cache_db (a database, the default of later Mesas)."""
    folder = Path(folder)
    if not folder.is_dir():
        return []
    return [path for path in folder.iterdir() if path.name.startswith('mesa_shader_cache') and
            ((path.is_dir() and any(path.iterdir())) or (path.is_file() and path.stat().st_size))]
