#!/usr/bin/env python3
"""tools/setup's progress and its word on missing apt suites.

    setup_test.py SETUP

progress: the filter that boils apt's output down is fed a slow stream, as
apt prints it over a slow line (20 downloads over 8 seconds), and each line
it prints must come out soon after the line of apt's that it counts, long
before the stream ends, and say the right count. The same judge holds an
awk that reads its input in blocks, as mawk does from a pipe, to be late.

suites: the lines that setup asks to add for a release's missing updates and
security suites, from sources files laid out here in both of apt's formats
(the machine's own apt configuration is not read); and setup itself, with
stand-ins for apt and dpkg on the PATH, saying so and exiting non-zero
before it installs anything.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.counted import check, failures  # noqa: E402
from harness.waiting import stop  # noqa: E402

SETUP = Path(sys.argv[1]).resolve() if len(sys.argv) == 2 else None

# A line of the filter's output that comes later than this after the line it
# counts is late; the stream lasts 8 s, so a filter that holds its input back
# to the end is some seconds late with the first of them.
LATE = 2.0
PAUSE = 0.4

def sourced(function, *arguments):
    """The command that runs one of setup's functions, setup sourced."""
    return ['bash', '-c', 'setup=$1 && shift && source "$setup" && "$@"', 'setup_test', str(SETUP),
            function, *arguments]


def apt_stream(packages=20):
    """apt-get install's lines for that many new packages, each with the
    output line of setup's it should bring (or None) and the pause before it."""
    lines = [('Reading package lists...', None, 0),
             ('The following NEW packages will be installed:', None, 0),
             (f'0 upgraded, {packages} newly installed, 0 to remove and 0 not upgraded.',
              f'setup: {packages} packages to fetch and set up', 0),
             ('Need to get 5460 kB/17.0 MB of archives.', 'setup: downloading 5460 kB/17.0 MB', 0),
             ('debconf: delaying package configuration, since apt-utils is not installed', None, 0)]
    for number in range(1, packages + 1):
        lines.append((f'Get:{number} http://mirror.invalid/debian bookworm/main amd64 package{number}'
                      f' amd64 1.0-{number} [{number * 10} kB]',
                      f'setup: downloaded {number} of {packages}' if number % 10 == 0 else None, PAUSE))
    lines.append(('E: a fault that apt reports', None, 0))
    for number in range(1, packages + 1):
        lines.append((f'Unpacking package{number} (1.0-{number}) ...',
                      'setup: unpacking' if number == 1 else None, 0))
    for number in range(1, packages + 1):
        lines.append((f'Setting up package{number} (1.0-{number}) ...',
                      f'setup: set up {number} of {packages}' if number % 10 == 0 else None, 0.02))
    return lines


def feed(command, lines):
    """Runs the filter, writes it the lines at their pace, and returns the
    lines it printed on standard output, each with the time it arrived, the
    time each input line was written, the time the input was closed, and its
    standard error."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    arrived = []

    def read():
        for raw in process.stdout:
            arrived.append((raw.decode().rstrip('\n'), time.monotonic()))

    reader = threading.Thread(target=read)
    reader.start()
    written = []
    try:
        for text, _, pause in lines:
            time.sleep(pause)  # the pace of apt's stream, not a wait for the filter
            process.stdin.write(text.encode() + b'\n')
            process.stdin.flush()
            written.append(time.monotonic())
        closed = time.monotonic()
        process.stdin.close()
        errors = process.stderr.read().decode()
        process.wait(timeout=30)
    finally:
        stop(process, 0)
        reader.join()
    return arrived, written, closed, errors


def late_lines(command, lines):
    """The filter's wanted lines that were missing or late, as messages, and
    its standard error."""
    arrived, written, closed, errors = feed(command, lines)
    late = []
    for (text, wanted, _), at in zip(lines, written):
        if wanted is None:
            continue
        times = [when for line, when in arrived if line == wanted]
        if not times:
            late.append(f'{wanted!r} never came')
        elif times[0] - at > LATE:
            late.append(f'{wanted!r} came {times[0] - at:.1f} s after {text!r}'
                        f' ({times[0] - closed:+.1f} s from the end of the stream)')
    return late, [line for line, _ in arrived], errors


def test_progress():
    lines = apt_stream()
    filter_command = sourced('report')
    late, printed, errors = late_lines(filter_command, lines)
    for message in late:
        check(False, f'setup\'s filter: {message}')
    if not late:
        print(f'progress: each line within {LATE} s of the line it counts')
    wanted = [want for _, want, _ in lines if want] + ['setup: set up 20 packages']
    check(printed == wanted, f'setup\'s filter printed {printed}, not {wanted}')
    check(errors == 'E: a fault that apt reports\n',
          f'setup\'s filter passed on {errors!r} to standard error, not apt\'s error alone')

    # The judge itself: an awk that reads its input in blocks, as mawk reads
    # a pipe, prints the same download lines only once the stream has ended.
    mawk = shutil.which('mawk')
    if mawk:
        counting = [mawk, '/^Get:/ { n++; if (n % 10 == 0) { print "setup: downloaded " n " of 20";'
                    ' fflush() } }']
        downloads = [(text, want if want and 'downloaded' in want else None, pause)
                     for text, want, pause in lines]
        late, _, _ = late_lines(counting, downloads)
        check(any('downloaded 10 of 20' in message for message in late),
              f'mawk, which reads a pipe in blocks, was not found late: {late}')
        print(f'progress: mawk, reading in blocks: {"; ".join(late)}')
    else:
        print('progress: no mawk here to hold the judge to')


ONE_LINE_MAIN = """\
# The release, with a comment of its own.
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.invalid/debian/ bookworm main contrib # main
deb-src http://mirror.invalid/debian bookworm main
# deb http://old.invalid/debian bookworm main
"""
DEB822_MAIN = """\
Types: deb
URIs: http://mirror.invalid/debian
Suites: bookworm
Components: main non-free-firmware
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""
DEB822_DISABLED_AND_KEY = """\
# Not used.
Types: deb
URIs: http://old.invalid/debian
Suites: trixie
Components: main
Enabled: no

Types: deb-src deb
URIs: http://mirror.invalid/debian
Suites: trixie
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gCYfs
 -----END PGP PUBLIC KEY BLOCK-----
"""

# (case, files under the scratch folder, release, suites, file the message
# names, the lines to add after it)
SOURCES_CASES = [
    ('one-line, both suites', {'sources.list': ONE_LINE_MAIN}, 'bookworm',
     ['bookworm-updates', 'bookworm-security'], 'sources.list',
     ['deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]'
      ' http://mirror.invalid/debian/ bookworm-updates main contrib',
      'deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]'
      ' http://mirror.invalid/debian-security bookworm-security main contrib']),
    ('one-line in a part, another release in the list',
     {'sources.list': 'deb http://other.invalid/debian bullseye main\n',
      'sources.list.d/local.list': 'deb http://127.0.0.1:3142/debian trixie main\n'},
     'trixie', ['trixie-security'], 'sources.list.d/local.list',
     ['deb http://127.0.0.1:3142/debian-security trixie-security main']),
    ('deb822, both suites', {'sources.list.d/debian.sources': DEB822_MAIN}, 'bookworm',
     ['bookworm-updates', 'bookworm-security'], 'sources.list.d/debian.sources',
     ['Types: deb', 'URIs: http://mirror.invalid/debian', 'Suites: bookworm-updates',
      'Components: main non-free-firmware',
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg', '',
      'Types: deb', 'URIs: http://mirror.invalid/debian-security', 'Suites: bookworm-security',
      'Components: main non-free-firmware',
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg']),
    ('deb822, a disabled stanza first, a key of its own',
     {'sources.list.d/debian.sources': DEB822_DISABLED_AND_KEY}, 'trixie', ['trixie-updates'],
     'sources.list.d/debian.sources',
     ['Types: deb', 'URIs: http://mirror.invalid/debian', 'Suites: trixie-updates',
      'Components: main', 'Signed-By:', ' -----BEGIN PGP PUBLIC KEY BLOCK-----', ' .',
      ' mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gCYfs',
      ' -----END PGP PUBLIC KEY BLOCK-----']),
    ('no source of the release', {'sources.list': 'deb http://mirror.invalid/debian bullseye main\n'},
     'bookworm', ['bookworm-security'], None, []),
]


def test_sources():
    for case, files, codename, suites, named, wanted in SOURCES_CASES:
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            (scratch / 'sources.list.d').mkdir()
            for name, text in files.items():
                (scratch / name).write_text(text)
            result = subprocess.run(
                sourced('missing_suites_message',
                        str(scratch / 'sources.list'), str(scratch / 'sources.list.d'), codename, '12',
                        *suites), capture_output=True, text=True, timeout=30)
            lines = result.stdout.splitlines()
            check(result.returncode == 0 and result.stderr == '',
                  f'{case}: the message ended with {result.returncode}: {result.stderr}')
            check(bool(lines) and all(suite in lines[0] for suite in suites),
                  f'{case}: the message does not name {suites}: {lines[:1]}')
            if named is None:
                check(lines[1:] == ['setup: add those suites to apt\'s sources and run setup again'],
                      f'{case}: the message goes on {lines[1:]}')
                continue
            where = lines[1] if len(lines) > 1 else ''
            check(f' {scratch / named},' in where or f' {scratch / named} ' in where,
                  f'{case}: the message names no file {named}: {where!r}')
            check(lines[2:] == wanted, f'{case}: the lines to add are {lines[2:]}, not {wanted}')
    print(f'suites: {len(SOURCES_CASES)} layouts of apt\'s sources')


STAND_IN = """#!/bin/sh
echo "$(basename "$0") $*" >>"{log}"
{body}
"""
STAND_INS = {
    'dpkg': 'case "$1" in --print-architecture) echo amd64 ;; esac; exit 0',
    # Every package but one is installed: dpkg-query -W -f=FORMAT PACKAGE...
    # names each package it knows, with its state.
    'dpkg-query': 'shift 2; for p; do [ "$p" = clang-22 ] || printf "%s\\t%s:amd64\\tinstalled\\n" "$p" "${p%:*}"; done',
    'apt-get': 'exit 0',
    # No suite carries clang-22; the machine's apt knows only the release.
    'apt-cache': 'case "$*" in\n'
                 '  *clang-22*) printf "clang-22:\\n  Installed: (none)\\n  Candidate: (none)\\n" ;;\n'
                 '  *) echo " release v=12,o=Debian,a=stable,n=$(. /etc/os-release; echo $VERSION_CODENAME),l=Debian,c=main,b=amd64" ;;\n'
                 'esac',
    'sudo': 'exit 1',
}


def test_refuses_without_suites():
    codename = subprocess.run(['sh', '-c', '. /etc/os-release; echo "$VERSION_CODENAME"'],
                              capture_output=True, text=True).stdout.strip()
    if not codename:
        print('suites: this system names no release; setup\'s refusal not tried')
        return
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        log = scratch / 'calls'
        for name, body in STAND_INS.items():
            path = scratch / name
            path.write_text(STAND_IN.format(log=log, body=body))
            path.chmod(0o755)
        result = subprocess.run(['bash', str(SETUP)], capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, PATH=f'{scratch}:{os.environ["PATH"]}'),
                                stdin=subprocess.DEVNULL)
        calls = log.read_text().splitlines() if log.exists() else []
        check(result.returncode == 1, f'setup ended with {result.returncode}, not 1: {result.stderr}')
        check('no configured apt suite carries clang-22; nothing was installed' in result.stderr,
              f'setup did not name the package it cannot have: {result.stderr}')
        check(f'they come from {codename}-updates and {codename}-security' in result.stderr,
              f'setup did not name the missing suites: {result.stderr}')
        changing = [call for call in calls if call.startswith(('apt-get install', 'dpkg --add'))]
        check(any(call.startswith('apt-get') and ' update' in call for call in calls),
              f'setup did not read the package lists: {calls}')
        check(not changing, f'setup went on to change the machine: {changing}')
    print('suites: setup refuses, naming the suites, and installs nothing')


def main():
    if SETUP is None or not SETUP.is_file():
        print('usage: setup_test.py SETUP', file=sys.stderr)
        return 2
    test_sources()
    test_refuses_without_suites()
    test_progress()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
