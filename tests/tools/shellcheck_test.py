#!/usr/bin/env python3
"""Holds the shell scripts of tools/ and .ci/ to shellcheck at warning level:
it must report nothing, and every inline exception (# shellcheck
disable=...) must say why on its own line.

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
    for folder in ('tools', '.ci'):
        for path in sorted((source / folder).iterdir()):
            if path.is_file() and SHEBANG.match(path.read_bytes()[:64]):
                found.append(path)
    return found


def main():
    if len(sys.argv) != 2 or not Path(sys.argv[1], 'tools').is_dir():
        print('usage: shellcheck_test.py SOURCE_DIR', file=sys.stderr)
        return 2
    source = Path(sys.argv[1])
    found = scripts(source)
    # tools/test-session is one of them; without it the search is wrong.
    if not any(path.name == 'test-session' for path in found):
        print(f'FAILED: no shell scripts found under {source}/tools')
        return 1
    failed = False
    for path in found:
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = EXCEPTION.search(line)
            if match and not re.search(r'\w', match.group(2).lstrip(' #')):
                print(f'FAILED: {path.relative_to(source)}:{number}: an exception without a reason')
                failed = True
    result = subprocess.run(['shellcheck', '-S', 'warning', *map(str, found)],
                            capture_output=True, text=True)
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
