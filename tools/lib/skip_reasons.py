#!/usr/bin/env python3
"""Prints why each skipped test of a CTest run was skipped, a line a test,
from the JUnit file that `ctest --output-junit FILE` writes: the test's own
last line that starts with "SKIPPED: ", or else what CTest says of the skip.
CTest lists a skipped test by name alone and shows no output of it, even with
--output-on-failure.

    skip_reasons.py JUNIT_FILE
"""
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

MARK = 'SKIPPED: '


def reasons(junit):
    """(test name, reason) of each skipped test of the run, in its order."""
    found = []
    for case in ElementTree.parse(junit).getroot().iter('testcase'):
        skipped = case.find('skipped')
        if skipped is None:
            continue
        output = case.findtext('system-out') or ''
        said = [line[len(MARK):].strip() for line in output.splitlines() if line.startswith(MARK)]
        found.append((case.get('name'), said[-1] if said else
                      f'no reason given ({skipped.get("message") or "CTest gives none"})'))
    return found


def main(argv):
    if len(argv) != 1 or not Path(argv[0]).is_file():
        print('usage: skip_reasons.py JUNIT_FILE', file=sys.stderr)
        return 2
    try:
        found = reasons(argv[0])
    except ElementTree.ParseError as error:
        print(f'skip_reasons.py: {argv[0]} is no JUnit file: {error}', file=sys.stderr)
        return 1
    for name, reason in found:
        print(f'{name}: {reason}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
