#!/usr/bin/env python3
"""Writes a release's archives and their sums: trivolan-VERSION-win32.zip and
trivolan-VERSION-win64.zip, each holding trivolan.exe, README.txt and
LICENSE.txt, and SHA256SUMS over both, in the form `sha256sum -c` reads.

    release_archives.py OUT VERSION TIME SOURCE WIN32_EXE WIN64_EXE

TIME is the release commit's time in seconds since 1970 (UTC); SOURCE is the
source tree, whose LICENSE and resources/README-windows.txt are packed.

The archives depend on nothing but these arguments' bytes: every entry's time
is TIME, as a UTC calendar time (a zip entry holds a DOS date and time with no
zone and with seconds in steps of two, so an odd second is taken down to the
even one before it); the entries come in one order, stored (not compressed, so
that no compression library's version comes into it), with fixed attributes
and versions and no extra fields, file comment or archive comment. Neither the
clock, the time zone, the umask, the user nor the inputs' own file times reach
them. Python's zipfile writes them, each field of its entries set here.
"""
import hashlib
import re
import sys
import time
import zipfile
from pathlib import Path

# What README.txt says of each kind: @WINDOWS@ in its title, @NEEDS@ in what
# the program needs.
KINDS = {
    'win32': ('32-bit Windows', 'Windows, 32- or 64-bit, on a processor with SSE2'),
    'win64': ('64-bit Windows', '64-bit Windows on an x86-64 processor'),
}
# The earliest and the latest second a DOS date and time can hold.
FIRST_TIME = 315532800   # 1980-01-01 00:00:00 UTC
LAST_TIME = 4354819199   # 2107-12-31 23:59:59 UTC
VERSION = re.compile(r'[0-9]+(\.[0-9]+){0,3}')


def archive_name(version, kind):
    return f'trivolan-{version}-{kind}.zip'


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
    usage = 'usage: release_archives.py OUT VERSION TIME SOURCE WIN32_EXE WIN64_EXE'
    if len(argv) != 7:
        print(usage, file=sys.stderr)
        return 2
    out, version, seconds, source, win32, win64 = argv[1:]
    if not VERSION.fullmatch(version):
        print(f'release_archives.py: not a version: {version!r}\n{usage}', file=sys.stderr)
        return 2
    if not re.fullmatch(r'[0-9]+', seconds) or not FIRST_TIME <= int(seconds) <= LAST_TIME:
        print(f'release_archives.py: not a time a zip entry can hold (seconds from '
              f'{FIRST_TIME} to {LAST_TIME}): {seconds!r}\n{usage}', file=sys.stderr)
        return 2
    out, source = Path(out), Path(source)
    date_time = time.gmtime(int(seconds))[:6]
    license_text = windows_text((source / 'LICENSE').read_bytes())
    readme = (source / 'resources' / 'README-windows.txt').read_text(encoding='ascii')
    sums = []
    for kind, program in (('win32', win32), ('win64', win64)):
        windows, needs = KINDS[kind]
        text = readme.replace('@VERSION@', version).replace('@WINDOWS@', windows).replace('@NEEDS@', needs)
        name = archive_name(version, kind)
        write_archive(out / name, date_time, [
            ('trivolan.exe', False, Path(program).read_bytes()),
            ('README.txt', True, windows_text(text.encode('ascii'))),
            ('LICENSE.txt', True, license_text),
        ])
        sums.append(f'{hashlib.sha256((out / name).read_bytes()).hexdigest()}  {name}\n')
    (out / 'SHA256SUMS').write_text(''.join(sums), encoding='ascii', newline='\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
