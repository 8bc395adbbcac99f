#!/usr/bin/env python3
"""Every tool, the commands of tools/ and the plumbing of tools/lib/ alike,
refuses a missing, empty or unknown folder, preset, kind or count: it exits
with code 2, its usage line on standard error, and removes nothing. A file
of those folders that none of the rows runs fails the test, unless it is
named below as one with nothing to refuse.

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
# Files of TOOLS_DIR that take no argument that could be wrong, and why.
NOTHING_TO_REFUSE = {
    'run': 'its arguments go to the program, which takes any and ignores them',
    'lib/common.sh': 'a library that the scripts source, never run by itself',
}
# Commands that a tool going ahead would call to remove, move or start
# something; each is replaced by one that writes down its call.
STAND_INS = ['rm', 'rmdir', 'mv', 'cp', 'ln', 'cmake', 'ctest', 'wine', 'wine64', 'wineboot',
             'wineserver', 'Xvfb', 'setsid', 'apt-get', 'dpkg', 'sudo', 'locale-gen']
RUN = ['--', 'true']

# (tool, arguments, environment): each must be refused.
ROWS = [
    ('lib/test_session.sh', [], {}),
    ('lib/test_session.sh', ['restart', 'session'], {}),
    ('lib/test_session.sh', ['start'], {}),
    ('lib/test_session.sh', ['start', ''], {}),
    ('lib/test_session.sh', ['start', '', 'win32'], {}),
    ('lib/test_session.sh', ['start', 'session'], {}),
    ('lib/test_session.sh', ['start', 'session', ''], {}),
    ('lib/test_session.sh', ['start', 'session', 'win16'], {}),
    ('lib/test_session.sh', ['start', 'session', 'win32', '--depth'], {}),
    ('lib/test_session.sh', ['start', 'session', 'win32', '--depth', '8'], {}),
    ('lib/test_session.sh', ['start', 'session', 'win32', '--keyboard', 'fr'], {}),
    ('lib/test_session.sh', ['start', 'session', 'win32', '--dpi', ''], {}),
    ('lib/test_session.sh', ['start', 'session', 'win32', '--screen', 'huge'], {}),
    ('lib/test_session.sh', ['stop'], {}),
    ('lib/test_session.sh', ['stop', ''], {}),
    ('lib/test_session.sh', ['stop', 'nowhere'], {}),
    ('lib/test_session.sh', ['end'], {}),
    ('lib/test_session.sh', ['end', ''], {}),
    ('lib/test_session.sh', ['end', 'nowhere'], {}),
    ('lib/test_session.sh', ['run'], {}),
    ('lib/test_session.sh', ['run', '', 'win32', *RUN], {}),
    ('lib/test_session.sh', ['run', 'session'], {}),
    ('lib/test_session.sh', ['run', 'session', 'win16', *RUN], {}),
    ('lib/test_session.sh', ['run', 'session', 'win32'], {}),
    ('lib/test_session.sh', ['run', 'session', 'win32', '--'], {}),
    ('lib/test_session.sh', ['run', 'session', 'win32', '--depth', '8', *RUN], {}),
    ('lib/test_session.sh', ['run', 'session', 'win32', '--dpi', *RUN], {}),
    ('lib/wine_prefix.sh', [], {}),
    ('lib/wine_prefix.sh', [''], {}),
    ('lib/wine_prefix.sh', ['', 'win32'], {}),
    ('lib/wine_prefix.sh', ['prefix', ''], {}),
    ('lib/wine_prefix.sh', ['prefix', 'win16'], {}),
    ('lib/wine_prefix.sh', ['prefix', 'win32', 'more'], {}),
    ('lib/wine_prefix.sh', ['prefix', '--no-desktop', 'win32'], {}),
    ('lib/wine_prefix.sh', ['', '--no-desktop'], {}),
    ('lib/wine_prefix.sh', ['prefix', 'win16', '--no-desktop'], {}),
    ('lib/wine_run.sh', [], {}),
    ('lib/wine_run.sh', [''], {}),
    ('lib/wine_run.sh', ['--direct'], {}),
    ('lib/wine_run.sh', ['--direct', ''], {}),
    ('lib/wine_run.sh', ['missing.exe'], {}),
    ('lib/wine_run.sh', ['icons'], {}),
    ('lib/wine_run.sh', ['program.exe'], {'TRIVOLAN_SESSION': 'nowhere'}),
    ('lib/wine_run.sh', ['--environment'], {}),
    ('lib/wine_run.sh', ['--environment', 'missing.exe'], {}),
    ('lib/wine_run.sh', ['--environment', 'program.exe', 'more'], {}),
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
    ('lib/check_executable.py', [], {}),
    ('lib/check_executable.py', ['', '--machine', 'i386', '--max-size', '24576'], {}),
    ('lib/check_executable.py', ['missing.exe', '--machine', 'i386', '--max-size', '24576'], {}),
    ('lib/check_executable.py', ['icons', '--machine', 'i386', '--max-size', '24576'], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', 'arm', '--max-size', '24576'], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', '', '--max-size', '24576'], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', 'i386', '--max-size', 'big'], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', 'i386', '--max-size', '0'], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', 'i386', '--max-size', '24576',
                          '--rebuild', '', ''], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', 'i386', '--max-size', '24576',
                          '--rebuild', 'nowhere', 'project/toolchain.cmake'], {}),
    ('lib/check_executable.py', ['program.exe', '--machine', 'i386', '--max-size', '24576',
                          '--rebuild', 'project', 'missing.cmake'], {}),
    ('lib/pe.py', [], {}),
    ('lib/pe.py', ['exports', 'program.exe'], {}),
    ('lib/pe.py', ['imports'], {}),
    ('lib/pe.py', ['imports', ''], {}),
    ('lib/pe.py', ['imports', 'missing.exe'], {}),
    ('lib/pe.py', ['imports', 'icons'], {}),
    ('lib/pe.py', ['resources', ''], {}),
    ('lib/pe.py', ['same-resources', 'program.exe'], {}),
    ('lib/pe.py', ['same-resources', 'program.exe', ''], {}),
    ('lib/pe.py', ['same-resources', 'missing.exe', 'program.exe'], {}),
    ('lib/skip_reasons.py', [], {}),
    ('lib/skip_reasons.py', [''], {}),
    ('lib/skip_reasons.py', ['nowhere.xml'], {}),
    ('lib/skip_reasons.py', ['icons'], {}),
    ('lib/make_icons.py', [], {}),
    ('lib/make_icons.py', ['icons'], {}),
    ('lib/make_icons.py', ['', 'icons'], {}),
    ('lib/make_icons.py', ['icons', ''], {}),
    ('lib/make_icons.py', ['--check', 'icons', ''], {}),
    ('lib/make_icons.py', ['nowhere', 'icons'], {}),
    ('lib/make_icons.py', ['--check', 'icons', 'nowhere'], {}),
    ('lib/make_icons.py', ['--chek', 'icons', '.'], {}),
    ('lib/make_icons.py', ['icons', '.', 'more'], {}),
    ('release', ['--time'], {}),
    ('release', ['--time', 'yesterday', '--commit', 'c' * 40], {}),
    ('release', ['--commit', 'c' * 40], {}),
    ('release', ['--tag', 'v1.0.0'], {}),
    ('lib/release_archives.py', [], {}),
    ('lib/release_archives.py', ['.', '1.0.0', 'soon', 'c' * 40, 'project', 'program.exe', 'program.exe'], {}),
    ('lib/release_archives.py', ['.', 'one', '315532800', 'c' * 40, 'project', 'program.exe', 'program.exe'], {}),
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
    if tool.endswith('.py'):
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
    name = Path(tool).name
    if not any(line.startswith(f'usage: {name}') for line in stderr.splitlines()):
        wrong.append(f'no "usage: {name} ..." line on standard error')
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


def unrefused():
    """The files of TOOLS_DIR and its lib/ that no row runs and that are not
    named as having nothing to refuse."""
    files = {str(path.relative_to(TOOLS)) for folder in (TOOLS, TOOLS / 'lib')
             for path in folder.iterdir() if path.is_file()}
    return sorted(files - {tool for tool, _, _ in ROWS} - NOTHING_TO_REFUSE.keys())


def main():
    if TOOLS is None or not (TOOLS / 'lib' / 'test_session.sh').is_file():
        print('usage: refuse_test.py TOOLS_DIR', file=sys.stderr)
        return 2
    untried = unrefused()
    for tool in untried:
        print(f'FAILED: {tool}: none of its bad arguments is tried here, nor is it named as one '
              'with nothing to refuse')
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
    if untried:
        print(f'{len(untried)} tools not tried: {" ".join(untried)}')
    if failed or untried:
        return 1
    print(f'{len(ROWS)} bad arguments to {tools} tools: each refused with exit code 2 and its '
          f'usage line, nothing removed; nothing to refuse in {" ".join(sorted(NOTHING_TO_REFUSE))}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
