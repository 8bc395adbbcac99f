#!/usr/bin/env python3
"""Every tool refuses a missing, empty or unknown folder, preset, kind or
count: it exits with code 2, its usage line on standard error, and removes
nothing.

    refuse_test.py TOOLS_DIR

Each row runs in a scratch folder of its own that holds what the tools
remove, under the names they give it: a session folder with its prefix,
keyboard descriptions, display and Xvfb files, the same at the top (where
a session of no folder would have them, relative to the folder), icons and a
program. The commands that remove, move or start things (rm, mv, Xvfb, wine,
cmake, ...) are replaced on the PATH by ones that only write down that they
were called. A tool that went ahead with a bad argument is caught both ways:
a changed scratch folder, or a call written down. With the empty folder a
tool of the suite, running as root, would otherwise reach /prefix and /xkb.
"""
import hashlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.waiting import stop  # noqa: E402

TOOLS = Path(sys.argv[1]).resolve() if len(sys.argv) == 2 else None
PYTHON_TOOLS = {'check-executable', 'make_icons.py', 'pe.py', 'skip_reasons.py'}
# Commands that a tool going ahead would call to remove, move or start
# something; each is replaced by one that writes down its call.
STAND_INS = ['rm', 'rmdir', 'mv', 'cp', 'ln', 'cmake', 'ctest', 'wine', 'wine64', 'wineboot',
             'wineserver', 'Xvfb', 'setsid', 'apt-get', 'dpkg', 'sudo', 'locale-gen']
RUN = ['--', 'true']

# (tool, arguments, environment): each must be refused.
ROWS = [
    ('test-session', [], {}),
    ('test-session', ['restart', 'session'], {}),
    ('test-session', ['start'], {}),
    ('test-session', ['start', ''], {}),
    ('test-session', ['start', '', 'win32'], {}),
    ('test-session', ['start', 'session'], {}),
    ('test-session', ['start', 'session', ''], {}),
    ('test-session', ['start', 'session', 'win16'], {}),
    ('test-session', ['start', 'session', 'win32', '--depth'], {}),
    ('test-session', ['start', 'session', 'win32', '--depth', '8'], {}),
    ('test-session', ['start', 'session', 'win32', '--keyboard', 'fr'], {}),
    ('test-session', ['start', 'session', 'win32', '--dpi', ''], {}),
    ('test-session', ['start', 'session', 'win32', '--screen', 'huge'], {}),
    ('test-session', ['stop'], {}),
    ('test-session', ['stop', ''], {}),
    ('test-session', ['stop', 'nowhere'], {}),
    ('test-session', ['end'], {}),
    ('test-session', ['end', ''], {}),
    ('test-session', ['end', 'nowhere'], {}),
    ('test-session', ['run'], {}),
    ('test-session', ['run', '', 'win32', *RUN], {}),
    ('test-session', ['run', 'session'], {}),
    ('test-session', ['run', 'session', 'win16', *RUN], {}),
    ('test-session', ['run', 'session', 'win32'], {}),
    ('test-session', ['run', 'session', 'win32', '--'], {}),
    ('test-session', ['run', 'session', 'win32', '--depth', '8', *RUN], {}),
    ('test-session', ['run', 'session', 'win32', '--dpi', *RUN], {}),
    ('wine-prefix', [], {}),
    ('wine-prefix', [''], {}),
    ('wine-prefix', ['', 'win32'], {}),
    ('wine-prefix', ['prefix', ''], {}),
    ('wine-prefix', ['prefix', 'win16'], {}),
    ('wine-prefix', ['prefix', 'win32', 'more'], {}),
    ('wine-prefix', ['prefix', '--no-desktop', 'win32'], {}),
    ('wine-prefix', ['', '--no-desktop'], {}),
    ('wine-prefix', ['prefix', 'win16', '--no-desktop'], {}),
    ('wine-run', [], {}),
    ('wine-run', [''], {}),
    ('wine-run', ['--direct'], {}),
    ('wine-run', ['--direct', ''], {}),
    ('wine-run', ['missing.exe'], {}),
    ('wine-run', ['icons'], {}),
    ('wine-run', ['program.exe'], {'TRIVOLAN_SESSION': 'nowhere'}),
    ('wine-run', ['--environment'], {}),
    ('wine-run', ['--environment', 'missing.exe'], {}),
    ('wine-run', ['--environment', 'program.exe', 'more'], {}),
    ('rough-runs', ['--preset'], {}),
    ('rough-runs', ['--preset', ''], {}),
    ('rough-runs', ['--preset', 'msvc'], {}),
    ('rough-runs', [''], {}),
    ('rough-runs', ['soon'], {}),
    ('rough-runs', ['0'], {}),
    ('rough-runs', ['--preset', 'x64', '-60'], {}),
    ('rough-runs', ['60', 'more'], {}),
    ('bench', [''], {}),
    ('bench', ['many'], {}),
    ('bench', ['0'], {}),
    ('bench', ['4', 'more'], {}),
    ('setup', ['--yes'], {}),
    ('test', [], {'TRIVOLAN_TEST_JOBS': ''}),
    ('test', [], {'TRIVOLAN_TEST_JOBS': 'many'}),
    ('check-executable', [], {}),
    ('check-executable', ['', '--machine', 'i386', '--max-size', '24576'], {}),
    ('check-executable', ['missing.exe', '--machine', 'i386', '--max-size', '24576'], {}),
    ('check-executable', ['icons', '--machine', 'i386', '--max-size', '24576'], {}),
    ('check-executable', ['program.exe', '--machine', 'arm', '--max-size', '24576'], {}),
    ('check-executable', ['program.exe', '--machine', '', '--max-size', '24576'], {}),
    ('check-executable', ['program.exe', '--machine', 'i386', '--max-size', 'big'], {}),
    ('check-executable', ['program.exe', '--machine', 'i386', '--max-size', '0'], {}),
    ('check-executable', ['program.exe', '--machine', 'i386', '--max-size', '24576',
                          '--rebuild', '', ''], {}),
    ('check-executable', ['program.exe', '--machine', 'i386', '--max-size', '24576',
                          '--rebuild', 'nowhere', 'project/toolchain.cmake'], {}),
    ('check-executable', ['program.exe', '--machine', 'i386', '--max-size', '24576',
                          '--rebuild', 'project', 'missing.cmake'], {}),
    ('pe.py', [], {}),
    ('pe.py', ['exports', 'program.exe'], {}),
    ('pe.py', ['imports'], {}),
    ('pe.py', ['imports', ''], {}),
    ('pe.py', ['imports', 'missing.exe'], {}),
    ('pe.py', ['imports', 'icons'], {}),
    ('pe.py', ['resources', ''], {}),
    ('pe.py', ['same-resources', 'program.exe'], {}),
    ('pe.py', ['same-resources', 'program.exe', ''], {}),
    ('pe.py', ['same-resources', 'missing.exe', 'program.exe'], {}),
    ('skip_reasons.py', [], {}),
    ('skip_reasons.py', [''], {}),
    ('skip_reasons.py', ['nowhere.xml'], {}),
    ('skip_reasons.py', ['icons'], {}),
    ('make_icons.py', [], {}),
    ('make_icons.py', ['icons'], {}),
    ('make_icons.py', ['', 'icons'], {}),
    ('make_icons.py', ['icons', ''], {}),
    ('make_icons.py', ['--check', 'icons', ''], {}),
    ('make_icons.py', ['nowhere', 'icons'], {}),
    ('make_icons.py', ['--check', 'icons', 'nowhere'], {}),
    ('make_icons.py', ['--chek', 'icons', '.'], {}),
    ('make_icons.py', ['icons', '.', 'more'], {}),
]


def lay_out(scratch):
    """The scratch folder's sentinels: what the tools remove or write, by name."""
    for folder in (scratch, scratch / 'session'):
        for name in ('prefix', 'xkb'):
            (folder / name).mkdir(parents=True)
            (folder / name / 'sentinel').write_text(f'{name}\n')
        for name in ('display', 'xvfb.pid', 'display.fd', 'settings.reg'):
            (folder / name).write_text(f'{name}\n')
        (folder / 'arch').write_text('win32\n')
    (scratch / 'icons').mkdir()
    for picture in (TOOLS.parent / 'resources' / 'icons').glob('*.txt'):
        shutil.copy(picture, scratch / 'icons' / picture.name)
    for name in ('app.ico', 'small.ico'):
        (scratch / name).write_text('an icon that must stay\n')
        (scratch / 'icons' / name).write_text('an icon that must stay\n')
    (scratch / 'program.exe').write_bytes(b'MZ, not a program\n')
    (scratch / 'project').mkdir()
    (scratch / 'project' / 'CMakeLists.txt').write_text('# not a project\n')
    (scratch / 'project' / 'toolchain.cmake').write_text('# not a toolchain\n')


def stand_ins(folder, log):
    folder.mkdir()
    for name in STAND_INS:
        path = folder / name
        path.write_text(f'#!/bin/sh\necho "{name} $*" >>{shlex.quote(str(log))}\nexit 0\n')
        path.chmod(0o755)


def snapshot(scratch, skip):
    """Every path under SCRATCH but those in SKIP, with a digest of each file."""
    found = {}
    for root, folders, files in os.walk(scratch):
        folders[:] = [f for f in folders if Path(root, f) not in skip]
        files = [f for f in files if Path(root, f) not in skip]
        for name in folders:
            found[os.path.relpath(Path(root, name), scratch) + '/'] = ''
        for name in files:
            path = Path(root, name)
            found[os.path.relpath(path, scratch)] = hashlib.sha256(path.read_bytes()).hexdigest()
    return found


def run_row(tool, arguments, environment, scratch):
    lay_out(scratch)
    log = scratch / 'calls'
    bin_folder = scratch / 'bin'
    stand_ins(bin_folder, log)
    temporary = scratch / 'tmp'
    temporary.mkdir()
    skip = {bin_folder, temporary, log, scratch / 'templates'}
    before = snapshot(scratch, skip)
    env = {key: value for key, value in os.environ.items()
           if key not in ('TRIVOLAN_SESSION', 'TRIVOLAN_TEST_JOBS', 'DISPLAY', 'TRIVOLAN_DISPLAY')}
    env.update(PATH=f'{bin_folder}:{env.get("PATH", "/usr/bin:/bin")}', TMPDIR=str(temporary),
               WINEPREFIX=str(scratch / 'prefix'),
               TRIVOLAN_WINE_TEMPLATES=str(scratch / 'templates'), **environment)
    command = [str(TOOLS / tool), *arguments]
    if tool in PYTHON_TOOLS:
        command.insert(0, sys.executable)
    process = subprocess.Popen(command, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        _, stderr = process.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        stop(process, 0, group=True)
        _, stderr = process.communicate()
        return ['still running after 120 s']
    wrong = []
    if process.returncode != 2:
        wrong.append(f'exit code {process.returncode}, not 2')
    if not any(line.startswith(f'usage: {tool}') for line in stderr.splitlines()):
        wrong.append(f'no "usage: {tool} ..." line on standard error')
    calls = log.read_text().splitlines() if log.exists() else []
    if calls:
        wrong.append('went ahead and called: ' + '; '.join(calls))
    after = snapshot(scratch, skip)
    changed = sorted(name for name in before.keys() | after.keys() if before.get(name) != after.get(name))
    if changed:
        wrong.append('changed in its folder: ' + ' '.join(changed))
    if wrong and stderr.strip():
        wrong.append('it said: ' + stderr.strip().replace('\n', ' | ')[:400])
    return wrong


def main():
    if TOOLS is None or not (TOOLS / 'test-session').is_file():
        print('usage: refuse_test.py TOOLS_DIR', file=sys.stderr)
        return 2
    failed = 0
    with tempfile.TemporaryDirectory(prefix='trivolan-refuse.') as top:
        for number, (tool, arguments, environment) in enumerate(ROWS):
            scratch = Path(top, str(number))
            scratch.mkdir()
            wrong = run_row(tool, arguments, environment, scratch)
            row = ' '.join(f'{key}={shlex.quote(value)}' for key, value in environment.items())
            row = f'{row} {tool} {" ".join(shlex.quote(a) for a in arguments)}'.strip()
            if wrong:
                failed += 1
                print(f'FAILED: {row}: ' + '; '.join(wrong))
    tools = len({tool for tool, _, _ in ROWS})
    if failed:
        print(f'{failed} of {len(ROWS)} bad arguments were not refused')
        return 1
    print(f'{len(ROWS)} bad arguments to {tools} tools: each refused with exit code 2 and its '
          'usage line, nothing removed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
