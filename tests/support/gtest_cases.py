#!/usr/bin/env python3
"""One Wine process for a whole GoogleTest program, and a result of its own
for each of its cases.

    gtest_cases.py run CASES_FILE XML -- COMMAND...
        Runs the program (COMMAND, which gets --gtest_output=xml:XML) once,
        shows what it printed, and passes when it ran exactly the cases that
        CASES_FILE lists, one Suite.Name a line, whatever their results: then
        every case has its own result to be read.
    gtest_cases.py case XML SUITE.NAME
        Passes when that case passed in the run; shows its failures otherwise.

The cases are found in the sources when the build is configured; a case the
program has and that list lacks (or the other way round) fails the run, so
that none goes unreported.
"""
from contextlib import nullcontext
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.checks import Failure  # noqa: E402
from harness.desktop_lock import desktop_held  # noqa: E402
from harness.repo import not_built, z_path  # noqa: E402


def results(xml):
    """{Suite.Name: (status, [failure messages])} from a GoogleTest XML report."""
    found = {}
    for case in ElementTree.parse(xml).getroot().iter('testcase'):
        name = f'{case.get("classname")}.{case.get("name")}'
        failures = [f.get('message', '') for f in case.findall('failure')]
        status = 'failed' if failures else case.get('result', case.get('status', 'completed'))
        found[name] = (status, failures)
    return found


def windows_path(path):
    """The path as the program names it: on Linux under Wine's drive Z:."""
    return str(path) if sys.platform == 'win32' else z_path(path)


def run(cases_file, xml, command):
    expected = [line.strip() for line in Path(cases_file).read_text().splitlines() if line.strip()]
    xml = Path(xml)
    xml.unlink(missing_ok=True)  # never read a report of an earlier run
    program = Path(command[-1])
    missing = not_built(program.parent, program.name)
    if missing:
        print(f'gtest_cases: {missing}')
        return 1
    # A program that uses the desktop of a Windows host takes its turn on it.
    try:
        with desktop_held(program.name) if os.environ.get('TRIVOLAN_WINDOWS_HOST') == '1' else nullcontext():
            completed = subprocess.run([*command, f'--gtest_output=xml:{windows_path(xml)}'],
                                       stdin=subprocess.DEVNULL)
    except Failure as failure:
        print(f'gtest_cases: {failure}')
        return 1
    if not xml.exists():
        print(f'gtest_cases: the program ended with exit code {completed.returncode} and wrote no'
              ' report; no case has a result')
        return 1
    found = results(xml)
    missing = sorted(set(expected) - set(found))
    unlisted = sorted(set(found) - set(expected))
    if missing:
        print(f'gtest_cases: cases in the sources that did not run: {" ".join(missing)}')
    if unlisted:
        print(f'gtest_cases: cases that ran but were not found in the sources: {" ".join(unlisted)}')
    failed = sorted(name for name, (status, _) in found.items() if status == 'failed')
    print(f'gtest_cases: {len(found)} cases ran, {len(failed)} failed'
          f'{": " + " ".join(failed) if failed else ""}; each has a result of its own')
    return 1 if missing or unlisted else 0


def case(xml, name):
    if not Path(xml).exists():
        print(f'{name}: no report from the run of its program')
        return 1
    found = results(xml)
    if name not in found:
        print(f'{name}: did not run')
        return 1
    status, failures = found[name]
    for failure in failures:
        print(failure)
    if status == 'failed':
        print(f'{name}: failed')
        return 1
    if status != 'completed':
        print(f'{name}: {status}, not run to its end')
        return 1
    print(f'{name}: passed')
    return 0


def main():
    arguments = sys.argv[1:]
    if len(arguments) >= 5 and arguments[0] == 'run' and arguments[3] == '--':
        return run(arguments[1], arguments[2], arguments[4:])
    if len(arguments) == 3 and arguments[0] == 'case':
        return case(arguments[1], arguments[2])
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
