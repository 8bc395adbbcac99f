#!/usr/bin/env python3
"""Writes a release's archives and their sums: trivolan-VERSION-win32.zip and
trivolan-VERSION-win64.zip, each holding trivolan.exe, README.txt and
LICENSE.txt, and SHA256SUMS over both, in the form `sha256sum -c` reads.

    release_archives.py [--tag TAG] OUT VERSION TIME COMMIT SOURCE WIN32_EXE WIN64_EXE

TIME is the release commit's time in seconds since 1970 (UTC) and COMMIT its
full id, which README.txt names, with TAG (vVERSION) where that tag names the
commit; SOURCE is the source tree, whose LICENSE and
resources/README-windows.txt are packed.

OUT is replaced whole: the files are written into a folder beside it,
OUT.partial, checked, and swapped with OUT in one step, so that OUT holds the
release it held before or the new one, never a part of one, wherever a run
stops. README-windows.txt must be ASCII, as README.txt is; a character that
is not is refused by its line and column.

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

import ctypes  # noqa: E402  (after the check of the version)
import errno  # noqa: E402
import hashlib  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import time  # noqa: E402
import zipfile  # noqa: E402
from pathlib import Path  # noqa: E402

# What README.txt says of each kind: @WINDOWS@ in its title, @NEEDS@ in what
# the program needs. @VERSION@ and @COMMIT@ are the release's, @SOURCE@ says
# whether a tag names the commit.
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


class Refusal(Exception):
    """What stops the archives being made, as said to the user."""


def readme_text(path):
    """README-windows.txt, which must be ASCII: a character that is not is
    refused by its line and column."""
    data = read(path)
    bad = next((at for at, byte in enumerate(bytearray(data)) if byte > 127), None)
    if bad is None:
        return data.decode('ascii')
    line = data.count(b'\n', 0, bad) + 1
    column = bad - (data.rfind(b'\n', 0, bad) + 1) + 1
    shown = data[bad:bad + 4].decode('utf-8', 'replace')[:1]
    raise Refusal('%s: line %d, column %d: %r (byte 0x%02x) is not ASCII, and README.txt is written in '
                  'ASCII' % (path, line, column, shown, bytearray(data)[bad]))


def read(path):
    # Not raised inside the handler, so that the message is the refusal's alone.
    try:
        return Path(path).read_bytes()
    except OSError as error:
        problem = error.strerror
    raise Refusal('cannot read %s: %s' % (path, problem))


def sums_of(folder, names):
    return ''.join('%s  %s\n' % (hashlib.sha256((folder / name).read_bytes()).hexdigest(), name)
                   for name in names)


# renameat2(2)'s flag that swaps two paths in one step (Linux 3.15; glibc 2.28).
RENAME_EXCHANGE = 2
AT_FDCWD = -100


def swap(new, out):
    """NEW takes OUT's place, and OUT's old contents NEW's, in one step where
    the file system can; else by two renames, the old release kept beside
    until the new one is in place."""
    libc = ctypes.CDLL(None, use_errno=True)
    exchange = getattr(libc, 'renameat2', None)
    if exchange is not None and exchange(AT_FDCWD, os.fsencode(new), AT_FDCWD, os.fsencode(out),
                                         RENAME_EXCHANGE) == 0:
        return
    if exchange is not None and ctypes.get_errno() not in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
        raise OSError(ctypes.get_errno(), 'cannot swap %s and %s: %s' % (new, out, os.strerror(ctypes.get_errno())))
    aside = out.with_name(out.name + '.previous')
    shutil.rmtree(aside, ignore_errors=True)
    os.rename(out, aside)
    os.rename(new, out)
    os.rename(aside, new)


def write_release(out, version, date_time, commit, tag, source, programs):
    """The archives and SHA256SUMS, written into OUT.partial, checked, then put
    in OUT's place; the folder of the release before removed."""
    license_text = windows_text(read(source / 'LICENSE'))
    readme = readme_text(source / 'resources' / 'README-windows.txt')
    named = 'tagged %s' % tag if tag else 'version %s (no tag)' % version
    contents = {kind: read(program) for kind, program in programs}
    aside = out.with_name(out.name + '.previous')
    if aside.is_dir() and not out.exists():
        os.rename(aside, out)   # a swap by two renames that stopped between them
    staging = out.with_name(out.name + '.partial')
    shutil.rmtree(staging, ignore_errors=True)
    staging.mkdir()
    try:
        names = []
        for kind, _ in programs:
            windows, needs = KINDS[kind]
            text = readme
            for placeholder, value in (('@VERSION@', version), ('@COMMIT@', commit), ('@SOURCE@', named),
                                       ('@WINDOWS@', windows), ('@NEEDS@', needs)):
                text = text.replace(placeholder, value)
            name = archive_name(version, kind)
            write_archive(staging / name, date_time, [
                ('trivolan.exe', False, contents[kind]),
                ('README.txt', True, windows_text(text.encode('ascii'))),
                ('LICENSE.txt', True, license_text),
            ])
            names.append(name)
        sums = sums_of(staging, names)
        (staging / 'SHA256SUMS').write_bytes(sums.encode('ascii'))
        if sums_of(staging, names) != (staging / 'SHA256SUMS').read_text(encoding='ascii'):
            raise Refusal('the archives written in %s are not what SHA256SUMS lists' % staging)
        if out.exists():
            swap(staging, out)
        else:
            os.rename(staging, out)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def main(argv):
    usage = 'usage: release_archives.py [--tag TAG] OUT VERSION TIME COMMIT SOURCE WIN32_EXE WIN64_EXE'
    tag = None
    if argv[1:2] == ['--tag'] and len(argv) > 2:
        tag, argv = argv[2], argv[:1] + argv[3:]
    if len(argv) != 8:
        print(usage, file=sys.stderr)
        return 2
    out, version, seconds, commit, source, win32, win64 = argv[1:]
    if not VERSION.fullmatch(version):
        print('release_archives.py: not a version: %r\n%s' % (version, usage), file=sys.stderr)
        return 2
    if tag is not None and tag != 'v' + version:
        print('release_archives.py: the tag %r is not v and the version %s\n%s' % (tag, version, usage),
              file=sys.stderr)
        return 2
    if not re.fullmatch(r'[0-9]+', seconds) or not FIRST_TIME <= int(seconds) <= LAST_TIME:
        print('release_archives.py: not a time a zip entry can hold (seconds from %d to %d): %r\n%s' % (
            FIRST_TIME, LAST_TIME, seconds, usage), file=sys.stderr)
        return 2
    if not COMMIT.fullmatch(commit):
        print('release_archives.py: not a full commit id (40 or 64 hexadecimal digits, lower case): %r\n%s' % (
            commit, usage), file=sys.stderr)
        return 2
    try:
        write_release(Path(out), version, time.gmtime(int(seconds))[:6], commit, tag, Path(source),
                      (('win32', win32), ('win64', win64)))
    except (Refusal, OSError) as error:
        print('release_archives.py: %s; %s is as it was' % (error, out), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
