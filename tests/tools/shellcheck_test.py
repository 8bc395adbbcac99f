#!/usr/bin/env python3
"""Holds the shell scripts of tools/, tools/lib/ and .ci/ to shellcheck at
warning level, following what they source: it must report nothing, and every
inline exception (# shellcheck disable=...) must say why on its own line. A
script is a file with a shell's #! line, or a library (NAME.sh) that scripts
source.

    shellcheck_test.py SOURCE_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

SHEBANG = re.compile(rb'^#!\s*(/usr/bin/env\s+)?(/bin/|/usr/bin/)?(ba)?sh\b')
# An exception names its codes, then its reason: "# shellcheck disable=SC2086 # ...".
EXCEPTION = re.compile(r'#\s*shellcheck\s+disable=([A-Z0-9,]+)(.*)$')


def scripts(source):
    found = []
    for folder in ('tools', 'tools/lib', '.ci'):
        for path in sorted((source / folder).iterdir()):
            if path.is_file() and (path.suffix == '.sh' or SHEBANG.match(path.read_bytes()[:64])):
                found.append(path)
    return found


def main():
    if len(sys.argv) != 2 or not Path(sys.argv[1], 'tools').is_dir():
        print('usage: shellcheck_test.py SOURCE_DIR', file=sys.stderr)
        return 2
    source = Path(sys.argv[1])
    found = scripts(source)
    # A command, a script of the plumbing and the library each; without
    # them the search is wrong.
    missing = {'tools/test', 'tools/lib/test_session.sh', 'tools/lib/common.sh'} - {
        str(path.relative_to(source)) for path in found}
    if missing:
        print(f'FAILED: not found among the shell scripts under {source}: {" ".join(sorted(missing))}')
        return 1
    failed = False
    for path in found:
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = EXCEPTION.search(line)
            if match and not re.search(r'\w', match.group(2).lstrip(' #')):
                print(f'FAILED: {path.relative_to(source)}:{number}: an exception without a reason')
                failed = True
    # From the source folder, where the scripts' "# shellcheck source=" paths
    # start, so that what a script uses of the library is checked too.
    result = subprocess.run(['shellcheck', '-x', '-S', 'warning',
                             *(str(path.relative_to(source)) for path in found)],
                            cwd=source, capture_output=True, text=True)
    if result.returncode != 0 or result.stdout.strip():
        print(f'FAILED: shellcheck -S warning reports:\n{result.stdout}{result.stderr}')
        failed = True
    if failed:
        return 1
    print(f'shellcheck -S warning: nothing to report in {len(found)} scripts: '
          + ' '.join(str(path.relative_to(source)) for path in found))
    return 0


if __name__ == '__main__':
    sys.exit(main())
