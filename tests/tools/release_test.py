#!/usr/bin/env python3
"""Checks the release's archives as tools/release makes them, from this
build's program: made twice, in two folders, under other time zones and
umasks, from inputs with other file times and other line ends, they are the
same bytes; `sha256sum -c` and `unzip -t` pass; each archive holds
trivolan.exe (the program's bytes), README.txt and LICENSE.txt in that order,
the texts with Windows line ends; every entry, in the central directory and
in its local header, has the release commit's time, no extra field, fixed
attributes and no compression; README.txt names the release's commit, and
its tag where one is given and no tag where none is. Times at both ends of
what a zip entry holds come out as given. A time outside them, a bad version, commit or tag and
tools/release's bad arguments (also, in a clone, a commit or a tag it does
not have) are refused with exit code 2, each by its exact message and the
usage line; a missing program and a README-windows.txt that is not ASCII
fail with exit code 1 and a message naming the file (and the line). Each of
these leaves the output folder, which holds a whole release and a file
beside it, as it was; tools/release refuses before it builds anything, in a
copy of the source of this test's own: the source's build/release/ is the
same before and after. A Python older than the archiver needs is refused
with a message naming the version it needs, and the archiver is written so
that an old Python reads far enough to say so.

tools/release itself, in two copies of the source: one clean, the other with
build/mingw configured with other flags, a stale tree of the release's own, a
stale build/release/, and CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS exported,
under a folder whose name has a space and Japanese. Both give the same
SHA256SUMS, whose programs are not the polluted build/mingw's. With git,
each copy is a repository of one commit (the same one in both, its id and
time fixed) and tools/release reads the commit from it; without git, it is
given with --commit and --time, as for a tag's tarball. Running as root, the
clean copy belongs to another user and tools/release runs there with an
empty HOME (which it must leave empty) and no display, as in a CI container
job; and tools/release in a third copy, whose README-windows.txt is not
ASCII, fails without a traceback and leaves that copy's build/release/ as
it was.

    release_test.py TOOLS SOURCE PROGRAM WORK VERSION

WORK is this test's own folder; it is emptied first.
"""
import ast
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import tokenize
import zipfile
from pathlib import Path

failures = []
DEADLINE = 120  # seconds any one command may take
COMMIT = '0123456789abcdef0123456789abcdef01234567'  # a made-up release commit
OTHER_USER = 1001  # who owns the clean copy, as a CI runner's user owns the workspace of a container job
# The flags a shell may hold, each of which gives other bytes where a build takes it.
POLLUTING = {'CFLAGS': '-O0', 'CXXFLAGS': '-fno-inline', 'CPPFLAGS': '-DTRIVOLAN_POLLUTED=1',
             'LDFLAGS': '-Wl,--image-base=0x30000000'}


def fail(message):
    failures.append(message)
    print(f'release: FAIL: {message}')


def run(command, cwd=None, env=None, umask=None):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=DEADLINE,
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)


def make_inputs(source, program, folder, stamp, crlf):
    """A copy of what the archives are made of, with every file's times set to
    STAMP and the licence's line ends CRLF or not."""
    (folder / 'resources').mkdir(parents=True)
    licence = (source / 'LICENSE').read_bytes().replace(b'\r\n', b'\n')
    (folder / 'LICENSE').write_bytes(licence.replace(b'\n', b'\r\n') if crlf else licence)
    shutil.copyfile(source / 'resources' / 'README-windows.txt', folder / 'resources' / 'README-windows.txt')
    shutil.copyfile(program, folder / 'trivolan.exe')
    for path in (folder / 'LICENSE', folder / 'resources' / 'README-windows.txt', folder / 'trivolan.exe'):
        os.utime(path, (stamp, stamp))
    return folder


def make(archiver, inputs, out, version, seconds, tz, umask, tag=None):
    out.mkdir(parents=True)
    env = dict(os.environ, TZ=tz)
    result = run([sys.executable, str(archiver)] + (['--tag', tag] if tag else []) +
                 [str(out), version, str(seconds), COMMIT, str(inputs), str(inputs / 'trivolan.exe'),
                  str(inputs / 'trivolan.exe')],
                 cwd=out.parent, env=env, umask=umask)
    if result.returncode != 0:
        fail(f'release_archives.py {seconds} (TZ={tz}) exited with {result.returncode}: {result.stderr.strip()}')
    return out


def dos_time(seconds):
    """SECONDS as a zip entry holds it: UTC, an odd second taken down to the even one."""
    moment = time.gmtime(seconds)
    return moment[:5] + (moment[5] - moment[5] % 2,)


def local_header(data, info):
    """The local header's DOS time and date, and the length of its extra field."""
    signature, _, _, _, dos_clock, dos_date, _, _, _, _, extra = struct.unpack_from(
        '<IHHHHHIIIHH', data, info.header_offset)
    if signature != 0x04034b50:
        return None
    return (dos_date >> 9) + 1980, (dos_date >> 5) & 15, dos_date & 31, \
        dos_clock >> 11, (dos_clock >> 5) & 63, (dos_clock & 31) * 2, extra


def check_archive(path, program, licence, version, kind, seconds, commit=COMMIT, tag=None):
    data = path.read_bytes()
    wanted_time = dos_time(seconds)
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        if names != ['trivolan.exe', 'README.txt', 'LICENSE.txt']:
            fail(f'{path.name} holds {names}, not trivolan.exe, README.txt, LICENSE.txt in that order')
        if archive.comment:
            fail(f'{path.name} has an archive comment: {archive.comment!r}')
        contents = {info.filename: archive.read(info) for info in infos}
        for info in infos:
            where = f'{path.name}: {info.filename}'
            if info.date_time != wanted_time:
                fail(f'{where} dated {info.date_time}, not {wanted_time} (the time {seconds})')
            header = local_header(data, info)
            if header is None:
                fail(f'{where}: no local header at {info.header_offset}')
            elif header[:6] != wanted_time or header[6]:
                fail(f'{where}: local header dated {header[:6]} with {header[6]} bytes of extra field')
            fields = {'extra': info.extra, 'comment': info.comment, 'compress_type': info.compress_type,
                      'create_system': info.create_system, 'external_attr': info.external_attr,
                      'flag_bits': info.flag_bits}
            wanted = {'extra': b'', 'comment': b'', 'compress_type': zipfile.ZIP_STORED,
                      'create_system': 0, 'external_attr': 0x20, 'flag_bits': 0}
            for field, value in fields.items():
                if value != wanted[field]:
                    fail(f'{where}: {field} is {value!r}, not {wanted[field]!r}')
    if contents.get('trivolan.exe') != program:
        fail(f'{path.name}: trivolan.exe is not the build\'s program byte for byte')
    for name in ('README.txt', 'LICENSE.txt'):
        text = contents.get(name, b'')
        if not text or text.count(b'\n') != text.count(b'\r\n') or text.count(b'\r') != text.count(b'\r\n'):
            fail(f'{path.name}: {name} is empty or has line ends other than CRLF')
        if any(byte > 127 for byte in text):
            fail(f'{path.name}: {name} is not ASCII')
    if contents.get('LICENSE.txt', b'').replace(b'\r\n', b'\n') != licence:
        fail(f'{path.name}: LICENSE.txt is not the repository\'s LICENSE')
    readme = contents.get('README.txt', b'').decode('ascii', 'replace')
    bits = {'win32': '32-bit', 'win64': '64-bit'}[kind]
    named = f'tagged {tag}' in readme if tag else 'tagged' not in readme and f'version {version}' in readme
    if f'trivolan {version} for {bits} Windows' not in readme or not named or commit not in readme or \
            '@' in readme:
        fail(f'{path.name}: README.txt does not name version {version}, '
             f'{"the tag " + tag if tag else "no tag"}, commit {commit} and {bits} Windows, or holds a '
             f'placeholder:\n{readme}')
    tested = run(['unzip', '-t', str(path)])
    if tested.returncode != 0:
        fail(f'unzip -t {path.name} exited with {tested.returncode}:\n{tested.stdout}{tested.stderr}')


def check_old_python(archiver, inputs, work):
    """An older Python than the archiver needs is refused, by name, with
    nothing written; and the file stays one that Python 3.4 parses and that
    holds no f-string, so that an old Python gets as far as that refusal."""
    out = work / 'old-python'
    out.mkdir()
    pretend = ("import sys; sys.version_info = (3, 10, 12, 'final', 0); sys.argv = sys.argv[1:]; "
               "exec(compile(open(sys.argv[0]).read(), sys.argv[0], 'exec'), {'__name__': '__main__'})")
    result = run([sys.executable, '-c', pretend, str(archiver), str(out), '1.0', '315532800', COMMIT, str(inputs),
                  str(inputs / 'trivolan.exe'), str(inputs / 'trivolan.exe')])
    if result.returncode != 1 or 'needs Python 3.11 or later' not in result.stderr or '3.10.12' not in result.stderr:
        fail(f'under a Python 3.10.12 the archiver exited with {result.returncode}, not 1 naming the Python '
             f'it needs and the one it has: {result.stderr.strip()!r}')
    if any(out.iterdir()):
        fail(f'under a Python 3.10.12 the archiver wrote {sorted(p.name for p in out.iterdir())}')
    text = archiver.read_text()
    try:
        ast.parse(text, feature_version=(3, 4))
    except SyntaxError as error:
        fail(f'{archiver.name} is not Python that 3.4 reads, so an old Python fails before it says what it '
             f'needs: {error}')
    for token in tokenize.generate_tokens(io.StringIO(text).readline):
        if token.type == getattr(tokenize, 'FSTRING_START', None) or \
                token.type == tokenize.STRING and re.match(r'[rRbBuU]*[fF]', token.string):
            fail(f'{archiver.name}:{token.start[0]}: an f-string, which Python before 3.6 cannot read')


def copy_source(source, to):
    """The source tree without its builds and its git folder."""
    shutil.copytree(source, to, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if Path(folder) == source and n in ('build', '.git')])
    return to


def commit_copy(tree, seconds, work):
    """TREE as a git repository of one commit at SECONDS, whose id follows
    from its files alone; the commit's id."""
    env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': str(work), 'GIT_CONFIG_NOSYSTEM': '1',
           'GIT_AUTHOR_NAME': 'trivolan', 'GIT_AUTHOR_EMAIL': 'dev@trivolan.invalid',
           'GIT_COMMITTER_NAME': 'trivolan', 'GIT_COMMITTER_EMAIL': 'dev@trivolan.invalid',
           'GIT_AUTHOR_DATE': f'@{seconds} +0000', 'GIT_COMMITTER_DATE': f'@{seconds} +0000'}
    for command in (['git', 'init', '-q'], ['git', 'add', '-A'],
                    ['git', '-c', 'commit.gpgsign=false', 'commit', '-q', '-m', 'the release']):
        result = run(command, cwd=tree, env=env)
        if result.returncode != 0:
            fail(f'{" ".join(command)} in {tree} exited with {result.returncode}: {result.stderr.strip()}')
            return None
    return run(['git', 'rev-parse', 'HEAD'], cwd=tree, env=env).stdout.strip()


def snapshot(folder):
    """Every file and folder under FOLDER with its bytes (None for a folder),
    and what stands beside FOLDER under the names its writer uses."""
    held = {str(path.relative_to(folder)): None if path.is_dir() else path.read_bytes()
            for path in sorted(folder.rglob('*'))} if folder.is_dir() else None
    beside = sorted(p.name for p in folder.parent.glob(f'{folder.name}.*')) if folder.parent.is_dir() else []
    return held, beside


def made_up_release(folder, version):
    """A whole release of VERSION as a maintainer's build/release/ holds one,
    and a file of theirs beside it: what a refused or failed run must leave."""
    folder.mkdir(parents=True)
    names = [f'trivolan-{version}-win32.zip', f'trivolan-{version}-win64.zip']
    for name in names:
        (folder / name).write_bytes(f'an earlier {name}'.encode())
    (folder / 'SHA256SUMS').write_text(''.join(
        f'{hashlib.sha256((folder / n).read_bytes()).hexdigest()}  {n}\n' for n in names))
    (folder / 'mine.txt').write_text('a note of the maintainer\'s\n')
    return snapshot(folder)


def check_untouched(what, folder, before):
    after = snapshot(folder)
    if after != before:
        fail(f'{what} changed {folder}: it held {sorted(before[0] or [])} with {before[1]} beside it, '
             f'and holds {sorted(after[0] or [])} with {after[1]} beside it')


def check_refused(what, result, code, stderr):
    """Refused with exit code CODE, STDERR exactly, and nothing on standard output."""
    if result.returncode != code or result.stderr != stderr or result.stdout:
        fail(f'{what}: exit code {result.returncode}, standard error {result.stderr!r} and output '
             f'{result.stdout!r}, not {code} with exactly {stderr!r}')


RELEASE_USAGE = 'usage: release [--commit ID --time SECONDS [--tag vVERSION]]\n'
ARCHIVER_USAGE = 'usage: release_archives.py [--tag TAG] OUT VERSION TIME COMMIT SOURCE WIN32_EXE WIN64_EXE\n'


def check_release_refusals(tree, commit, seconds, version):
    """tools/release's refusals in TREE, a copy of the source holding a
    made-up build/release/: each exits 2 with its message and the usage line
    alone, before anything is built, and leaves build/release/ as it was. In
    a clone (COMMIT not None), also a commit or a tag it does not have;
    without one, a call that gives no commit."""
    where = tree.resolve()
    time = str(seconds)
    cases = [  # arguments, the message before the usage line
        (['--time'], '--time needs a value'),
        (['--time', '100'], 'not a time from 1980 to 2107 in seconds since 1970: 100'),
        (['--time', 'yesterday'], 'not a time from 1980 to 2107 in seconds since 1970: yesterday'),
        (['--time', time, 'more'], 'unknown argument: more'),
        (['--frobnicate'], 'unknown argument: --frobnicate'),
        (['--time', time], '--commit and --time come together: the commit that README.txt names and its time'),
        (['--commit', COMMIT], '--commit and --time come together: the commit that README.txt names and its time'),
        (['--tag', 'v' + version], '--tag comes with --commit and --time; in a git clone the tag is read from it'),
        (['--commit', COMMIT[:7], '--time', time],
         'not a full commit id (40 or 64 hexadecimal digits, lower case): 0123456'),
        (['--commit', COMMIT, '--time', time, '--time', time], '--time given twice'),
        (['--commit', COMMIT, '--time', time, '--tag', version], f'not a release tag (v and a version): {version}'),
    ]
    if commit:
        cases += [
            (['--commit', COMMIT, '--time', time], f'no commit {COMMIT} in the clone {where}'),
            (['--commit', commit, '--time', time, '--tag', 'v' + version],
             f'the tag v{version} does not name commit {commit} in the clone {where}'),
        ]
    else:
        cases.append(([], f'{where} is no git clone: give the release commit and its time with --commit and --time'))
    release = tree / 'build' / 'release'
    before = made_up_release(release, version)
    for arguments, message in cases:
        result = run([str(tree / 'tools' / 'release'), *arguments], cwd=tree / 'build')
        what = f'tools/release {" ".join(arguments)}'
        check_refused(what, result, 2, f'release: {message}\n{RELEASE_USAGE}')
        check_untouched(what, release, before)
        built = sorted(p.name for p in (tree / 'build').glob('release-*'))
        if built:
            fail(f'{what} made {built} before it was refused')
    return len(cases)


def check_archiver_refusals(archiver, inputs, version, seconds, work):
    """The archiver's refusals (exit 2) and failures (exit 1): each says
    exactly why and leaves OUT as it was, nothing beside it."""
    programs = [str(inputs), str(inputs / 'trivolan.exe'), str(inputs / 'trivolan.exe')]
    low, high = 315532800, 4354819199
    holds = f'not a time a zip entry can hold (seconds from {low} to {high})'
    cases = [  # arguments after the program, exit code, what it says
        ([version, '315532799', COMMIT, *programs], 2, f"{holds}: '315532799'\n{ARCHIVER_USAGE}"),
        ([version, '4354819200', COMMIT, *programs], 2, f"{holds}: '4354819200'\n{ARCHIVER_USAGE}"),
        ([version, '17978962x3', COMMIT, *programs], 2, f"{holds}: '17978962x3'\n{ARCHIVER_USAGE}"),
        (['1.0.0.0.1', str(seconds), COMMIT, *programs], 2, f"not a version: '1.0.0.0.1'\n{ARCHIVER_USAGE}"),
        ([version, str(seconds), COMMIT[:12], *programs], 2,
         f"not a full commit id (40 or 64 hexadecimal digits, lower case): '{COMMIT[:12]}'\n{ARCHIVER_USAGE}"),
        ([version, str(seconds), COMMIT.upper(), *programs], 2,
         f"not a full commit id (40 or 64 hexadecimal digits, lower case): '{COMMIT.upper()}'\n{ARCHIVER_USAGE}"),
        (['--tag', 'v9.9', version, str(seconds), COMMIT, *programs], 2,
         f"the tag 'v9.9' is not v and the version {version}\n{ARCHIVER_USAGE}"),
        ([version, str(seconds), COMMIT], 2, None),
        ([version, str(seconds), COMMIT, str(inputs), str(inputs / 'trivolan.exe'), str(work / 'no.exe')], 1,
         f'cannot read {work / "no.exe"}: No such file or directory'),
    ]
    # A README whose third line starts with a character that is not ASCII.
    broken = work / 'not-ascii'
    shutil.copytree(inputs, broken)
    readme = broken / 'resources' / 'README-windows.txt'
    lines = readme.read_text(encoding='ascii').splitlines(keepends=True)
    readme.write_text(''.join(lines[:2] + ['é' + lines[2]] + lines[3:]), encoding='utf-8')
    cases.append(([version, str(seconds), COMMIT, str(broken), str(broken / 'trivolan.exe'),
                   str(broken / 'trivolan.exe')], 1,
                  f"{readme}: line 3, column 1: 'é' (byte 0xc3) is not ASCII, and README.txt is written in ASCII"))
    for number, (arguments, code, said) in enumerate(cases):
        out = work / f'refused-{number}' / 'release'
        before = made_up_release(out, version)
        if arguments[:1] == ['--tag']:
            arguments = arguments[:2] + [str(out)] + arguments[2:]
        else:
            arguments = [str(out)] + arguments
        result = run([sys.executable, str(archiver), *arguments], cwd=out.parent)
        what = f'release_archives.py {" ".join(arguments[1:])}'
        if said is None:
            said = ARCHIVER_USAGE
        elif code == 1:
            said = f'release_archives.py: {said}; {out} is as it was\n'
        else:
            said = f'release_archives.py: {said}'
        check_refused(what, result, code, said)
        check_untouched(what, out, before)
    return len(cases)


def release_in(tree, env, seconds, commit):
    """tools/release run in TREE: with git, from its commit; without, given it."""
    command = [str(tree / 'tools' / 'release')]
    if not (tree / '.git').exists():
        command += ['--commit', commit, '--time', str(seconds)]
    result = subprocess.run(command, cwd=tree, env=env, capture_output=True, text=True, timeout=2 * DEADLINE)
    if result.returncode != 0:
        fail(f'tools/release in {tree} exited with {result.returncode}:\n{result.stdout}{result.stderr}')
    return tree / 'build' / 'release'


def check_broken_readme(source, work, version, seconds):
    """tools/release with a README-windows.txt that is not ASCII: it fails
    naming the file and the line, with no traceback, once both programs are
    built, and build/release/ is as it was."""
    tree = copy_source(source, work / 'tool' / 'broken' / 'trivolan')
    readme = tree / 'resources' / 'README-windows.txt'
    text = readme.read_text(encoding='ascii')
    readme.write_text(text.replace('light grey', 'light grey (gris clair, « léger »)', 1), encoding='utf-8')
    line = text[:text.index('light grey')].count('\n') + 1
    release = tree / 'build' / 'release'
    before = made_up_release(release, version)
    result = subprocess.run([str(tree / 'tools' / 'release'), '--commit', COMMIT, '--time', str(seconds)],
                            cwd=tree, capture_output=True, text=True, timeout=2 * DEADLINE)
    said = f'release_archives.py: {tree.resolve()}/resources/README-windows.txt: line {line}, column '
    if result.returncode != 1 or 'Traceback' in result.stdout + result.stderr or \
            not any(row.startswith(said) and "'«' (byte 0xc2) is not ASCII" in row
                    for row in result.stderr.splitlines()):
        fail(f'tools/release with « in line {line} of README-windows.txt exited with {result.returncode}, not 1 '
             f'with a line that starts {said!r} and names the character:\n{result.stdout}{result.stderr}')
    check_untouched('tools/release with a README-windows.txt that is not ASCII', release, before)


def check_release_tool(source, work, version, licence):
    """tools/release in a clean copy and in a polluted one: the same sums.
    Running as root, the clean one is a clone of another user's, and its
    HOME an empty one, as in a CI container job; its git configuration must
    stay empty."""
    seconds = 1797896263
    clean = copy_source(source, work / 'tool' / 'clean' / 'trivolan')
    polluted = copy_source(source, work / 'tool' / 'polluted tree' / 'トリボラン')
    commit = COMMIT
    cloned = shutil.which('git') is not None
    if cloned:
        commits = {commit_copy(clean, seconds, work), commit_copy(polluted, seconds, work)}
        if len(commits) != 1 or None in commits:
            fail(f'the two copies were committed as {sorted(map(str, commits))}, not as one commit')
            return None, 0
        commit = commits.pop()
    if os.geteuid() == 0:
        os.chown(clean.parent, OTHER_USER, OTHER_USER)
        for path in [clean, *clean.rglob('*')]:
            os.chown(path, OTHER_USER, OTHER_USER, follow_symlinks=False)
    (clean / 'build').mkdir()
    refused = check_release_refusals(clean, commit if cloned else None, seconds, version)
    shutil.rmtree(clean / 'build')
    check_broken_readme(source, work, version, seconds)
    # What earlier work leaves: build/mingw configured and built with other
    # flags, the release's own trees likewise, and a release of another time.
    flags = ['-DTRIVOLAN_TESTS=OFF', '-DCMAKE_CXX_FLAGS=-O2', '-DCMAKE_C_FLAGS=-O2',
             '-DCMAKE_EXE_LINKER_FLAGS=-Wl,--image-base=0x20000000']
    for tree in ('mingw', 'release-mingw', 'release-x64'):
        preset = 'x64' if tree.endswith('x64') else 'mingw'
        configured = run(['cmake', '--preset', preset, '-B', f'build/{tree}'] + flags, cwd=polluted)
        if configured.returncode != 0:
            fail(f'configuring build/{tree} with other flags failed:\n{configured.stdout}{configured.stderr}')
            return None, refused
    built = run(['cmake', '--build', 'build/mingw', '--target', 'trivolan'], cwd=polluted)
    if built.returncode != 0:
        fail(f'building the polluted build/mingw failed:\n{built.stdout}{built.stderr}')
        return None, refused
    polluted_program = (polluted / 'build' / 'mingw' / 'trivolan.exe').read_bytes()
    (polluted / 'build' / 'release').mkdir()
    (polluted / 'build' / 'release' / f'trivolan-{version}-win32.zip').write_bytes(b'an older release')
    (polluted / 'build' / 'release' / 'notes.txt').write_text('left from before\n')

    environment = {k: v for k, v in os.environ.items() if k not in POLLUTING}
    home = work / 'empty home'
    home.mkdir()
    alone = {k: v for k, v in environment.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY')}
    first = release_in(clean, dict(alone, HOME=str(home)), seconds, commit)
    if any(home.iterdir()):
        fail(f'tools/release wrote {sorted(p.name for p in home.iterdir())} into its HOME')
    second = release_in(polluted, dict(environment, **POLLUTING), seconds, commit)
    names = [f'trivolan-{version}-win32.zip', f'trivolan-{version}-win64.zip', 'SHA256SUMS']
    for folder in (first, second):
        held = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        if held != sorted(names):
            fail(f'{folder} holds {held}, not {sorted(names)}')
            return None, refused
    if (first / 'SHA256SUMS').read_bytes() != (second / 'SHA256SUMS').read_bytes():
        fail('tools/release gave other sums in the polluted copy than in the clean one:\n'
             f'{(first / "SHA256SUMS").read_text()}{(second / "SHA256SUMS").read_text()}')
    with zipfile.ZipFile(second / names[0]) as archive:
        program = archive.read('trivolan.exe')
    if program == polluted_program:
        fail('the polluted copy\'s release holds the program of its build/mingw, built with other flags')
    check_archive(second / names[0], program, licence, version, 'win32', seconds, commit)
    return commit, refused


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    tools, source, program, work, version = Path(argv[1]), Path(argv[2]), Path(argv[3]), Path(argv[4]), argv[5]
    archiver = tools / 'lib' / 'release_archives.py'
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # The source's own release, which nothing here may touch.
    own = snapshot(source / 'build' / 'release')
    seconds = 1797896263  # an odd second: the entries must say ...:42
    names = [f'trivolan-{version}-win32.zip', f'trivolan-{version}-win64.zip', 'SHA256SUMS']

    # The same release twice, everything else about the two runs different.
    tag = 'v' + version
    first = make(archiver, make_inputs(source, program, work / 'one' / 'in', 1000000000, crlf=False),
                 work / 'one' / 'out', version, seconds, 'UTC0', 0o022, tag)
    second = make(archiver, make_inputs(source, program, work / 'two' / 'deeper' / 'in', 1900000000, crlf=True),
                  work / 'two' / 'deeper' / 'out', version, seconds, 'XYZ-14', 0o077, tag)
    for name in names:
        one, two = first / name, second / name
        if not one.is_file() or not two.is_file():
            fail(f'{name} was not written in both runs')
        elif one.read_bytes() != two.read_bytes():
            fail(f'{name} differs between the two runs ({hashlib.sha256(one.read_bytes()).hexdigest()} '
                 f'and {hashlib.sha256(two.read_bytes()).hexdigest()})')
    if sorted(p.name for p in first.iterdir()) != sorted(names):
        fail(f'the release holds {sorted(p.name for p in first.iterdir())}, not {sorted(names)}')
    checked = run(['sha256sum', '-c', 'SHA256SUMS'], cwd=first)
    listed = checked.stdout.split()
    if checked.returncode != 0 or listed != [names[0] + ':', 'OK', names[1] + ':', 'OK']:
        fail(f'sha256sum -c SHA256SUMS exited with {checked.returncode}:\n{checked.stdout}{checked.stderr}')

    licence = (source / 'LICENSE').read_bytes().replace(b'\r\n', b'\n')
    program_bytes = program.read_bytes()
    for name, kind in ((names[0], 'win32'), (names[1], 'win64')):
        if (first / name).is_file():
            check_archive(first / name, program_bytes, licence, version, kind, seconds, tag=tag)

    # The time given is the one in every entry, at both ends of what DOS
    # holds; without a tag, README.txt names none.
    inputs = work / 'one' / 'in'
    for case, wanted in ((315532800, (1980, 1, 1, 0, 0, 0)), (4354819199, (2107, 12, 31, 23, 59, 58))):
        out = make(archiver, inputs, work / f'at-{case}', version, case, 'ABC+12', 0o022)
        if dos_time(case) != wanted:
            fail(f'{case} reads as {dos_time(case)}, not {wanted}')
        if (out / names[0]).is_file():
            check_archive(out / names[0], program_bytes, licence, version, 'win32', case)
    refused = check_archiver_refusals(archiver, inputs, version, seconds, work / 'archiver')

    check_old_python(archiver, inputs, work)
    commit, refused_too = check_release_tool(source, work, version, licence)
    check_untouched('the release test', source / 'build' / 'release', own)

    if failures:
        print(f'release: {len(failures)} failures')
        return 1
    print(f'release: {names[0]} and {names[1]} the same bytes from both runs, '
          f'{hashlib.sha256((first / names[0]).read_bytes()).hexdigest()[:16]}... and '
          f'{hashlib.sha256((first / names[1]).read_bytes()).hexdigest()[:16]}...; '
          f'{refused + refused_too} bad calls refused, each by its message, nothing touched; '
          f'tools/release gave commit {commit} the same sums in a clean copy and in a polluted one')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
