#!/usr/bin/env python3
"""Writes a release's archives and their sums: trivolan-VERSION-win32.zip and
trivolan-VERSION-win64.zip, each holding trivolan.exe, README.txt and
LICENSE.txt, and SHA256SUMS over both, in the form `sha256sum -c` reads.

    release_archives.py OUT VERSION TIME COMMIT SOURCE WIN32_EXE WIN64_EXE

TIME is the release commit's time in seconds since 1970 (UTC) and COMMIT its
full id, which README.txt names; SOURCE is the source tree, whose LICENSE and
resources/README-windows.txt are packed.

The archives depend on nothing but these arguments' bytes: every entry's time
is TIME, as a UTC calendar time (a zip entry holds a DOS date and time with no
zone and with seconds in steps of two, so an odd second is taken down to the
even one before it); the entries come in one order, stored (not compressed, so
that no compression library's version comes into it), with fixed attributes
and versions and no extra fields, file comment or archive comment. Neither the
clock, the time zone, the umask, the user nor the inputs' own file times reach
them. Python's zipfile writes them, each field of its entries set here.

It needs Python 3.11 or later, the Python of Debian 12, the oldest Debian the
releases are built and tested on, and refuses an older one. So that an older
Python gets as far as saying so, the file is written in the Python that 3.0
and 2.7 read too (no f-strings), and the check comes before the imports.
"""
from __future__ import print_function

import sys

NEEDED = (3, 11)
if sys.version_info[:2] < NEEDED:
    print('release_archives.py: needs Python %d.%d or later; this is Python %s' % (
        NEEDED + ('.'.join(str(part) for part in sys.version_info[:3]),)), file=sys.stderr)
    sys.exit(1)

import hashlib  # noqa: E402  (after the check of the version)
import re  # noqa: E402
import time  # noqa: E402
import zipfile  # noqa: E402
from pathlib import Path  # noqa: E402

# What README.txt says of each kind: @WINDOWS@ in its title, @NEEDS@ in what
# the program needs. @VERSION@ and @COMMIT@ are the release's.
KINDS = {
    'win32': ('32-bit Windows', 'Windows, 32- or 64-bit, on a processor with SSE2'),
    'win64': ('64-bit Windows', '64-bit Windows on an x86-64 processor'),
}
# The earliest and the latest second a DOS date and time can hold.
FIRST_TIME = 315532800   # 1980-01-01 00:00:00 UTC
LAST_TIME = 4354819199   # 2107-12-31 23:59:59 UTC
VERSION = re.compile(r'[0-9]+(\.[0-9]+){0,3}')
COMMIT = re.compile(r'[0-9a-f]{40}|[0-9a-f]{64}')   # a SHA-1 or a SHA-256 repository's


def archive_name(version, kind):
    return 'trivolan-%s-%s.zip' % (version, kind)


def windows_text(data):
    """The text with Windows line ends, whichever line ends it came with."""
    return data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')


def entry(name, date_time, text):
    info = zipfile.ZipInfo(name, date_time)
    info.compress_type = zipfile.ZIP_STORED
    info.create_system = 0          # made on MS-DOS/Windows: attributes are the DOS ones
    info.create_version = 20
    info.extract_version = 20
    # The DOS archive attribute, as Windows gives a file it writes; not read-only,
    # hidden or system. (zipfile would put Unix permissions in place of a 0.)
    info.external_attr = 0x20
    info.internal_attr = 1 if text else 0   # the text flag, for unzip -a and the like
    info.flag_bits = 0
    info.extra = b''
    info.comment = b''
    return info


def write_archive(path, date_time, files):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as archive:
        archive.comment = b''
        for name, text, data in files:
            archive.writestr(entry(name, date_time, text), data)


def main(argv):
    usage = 'usage: release_archives.py OUT VERSION TIME COMMIT SOURCE WIN32_EXE WIN64_EXE'
    if len(argv) != 8:
        print(usage, file=sys.stderr)
        return 2
    out, version, seconds, commit, source, win32, win64 = argv[1:]
    if not VERSION.fullmatch(version):
        print('release_archives.py: not a version: %r\n%s' % (version, usage), file=sys.stderr)
        return 2
    if not re.fullmatch(r'[0-9]+', seconds) or not FIRST_TIME <= int(seconds) <= LAST_TIME:
        print('release_archives.py: not a time a zip entry can hold (seconds from %d to %d): %r\n%s' % (
            FIRST_TIME, LAST_TIME, seconds, usage), file=sys.stderr)
        return 2
    if not COMMIT.fullmatch(commit):
        print('release_archives.py: not a full commit id (40 or 64 hexadecimal digits, lower case): %r\n%s' % (
            commit, usage), file=sys.stderr)
        return 2
    out, source = Path(out), Path(source)
    date_time = time.gmtime(int(seconds))[:6]
    license_text = windows_text((source / 'LICENSE').read_bytes())
    readme = (source / 'resources' / 'README-windows.txt').read_text(encoding='ascii')
    sums = []
    for kind, program in (('win32', win32), ('win64', win64)):
        windows, needs = KINDS[kind]
        text = readme
        for placeholder, value in (('@VERSION@', version), ('@COMMIT@', commit), ('@WINDOWS@', windows),
                                   ('@NEEDS@', needs)):
            text = text.replace(placeholder, value)
        name = archive_name(version, kind)
        write_archive(out / name, date_time, [
            ('trivolan.exe', False, Path(program).read_bytes()),
            ('README.txt', True, windows_text(text.encode('ascii'))),
            ('LICENSE.txt', True, license_text),
        ])
        sums.append('%s  %s\n' % (hashlib.sha256((out / name).read_bytes()).hexdigest(), name))
    (out / 'SHA256SUMS').write_bytes(''.join(sums).encode('ascii'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
