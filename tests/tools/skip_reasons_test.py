#!/usr/bin/env python3
"""tools/lib/skip_reasons.py reads why tests were skipped out of a real CTest
run's JUnit file: a project of a few tests, configured and run here with the
build's own CMake and CTest, skipped by exit code and by output, with and
without a reason, beside a test that passes and one that fails while
printing the same mark.

    skip_reasons_test.py CMAKE CTEST SKIP_REASONS WORK_DIR
"""
import shutil
import subprocess
import sys
from pathlib import Path

PROJECT = r'''cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME by_code COMMAND sh -c "echo starting; echo 'SKIPPED: an early guess'; echo 'SKIPPED: Wine 10 scales the window itself'; exit 77")
add_test(NAME by_output COMMAND sh -c "echo 'SKIPPED: no 64-bit Wine here'")
add_test(NAME silent COMMAND sh -c "exit 77")
add_test(NAME passes COMMAND sh -c "echo 'SKIPPED: only a word'")
add_test(NAME fails COMMAND sh -c "echo 'SKIPPED: said before failing'; exit 1")
set_tests_properties(by_code silent fails PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(by_output PROPERTIES SKIP_REGULAR_EXPRESSION "no 64-bit Wine")
'''

WANTED = ['by_code: Wine 10 scales the window itself',
          'by_output: no 64-bit Wine here',
          'silent: no reason given (SKIP_RETURN_CODE=77)']


def main(argv):
    if len(argv) != 4 or not Path(argv[2]).is_file():
        print('usage: skip_reasons_test.py CMAKE CTEST SKIP_REASONS WORK_DIR', file=sys.stderr)
        return 2
    cmake, ctest, tool, work = argv[0], argv[1], Path(argv[2]), Path(argv[3]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    (work / 'source').mkdir(parents=True)
    (work / 'source' / 'CMakeLists.txt').write_text(PROJECT)
    # Ninja, as every build here: a machine set up by tools/setup has no make.
    configured = subprocess.run([cmake, '-G', 'Ninja', '-S', work / 'source', '-B', work / 'build'],
                                capture_output=True, text=True, timeout=120)
    if configured.returncode != 0:
        print(f'FAILED: the project did not configure:\n{configured.stdout}{configured.stderr}')
        return 1
    junit = work / 'junit.xml'
    run = subprocess.run([ctest, '--test-dir', work / 'build', '--output-junit', junit],
                         capture_output=True, text=True, timeout=120)
    if '1 tests failed out of 5' not in run.stdout or not junit.is_file():
        print(f'FAILED: the project\'s CTest run went otherwise than planned:\n{run.stdout}')
        return 1
    result = subprocess.run([sys.executable, tool, junit], capture_output=True, text=True, timeout=60)
    lines = result.stdout.splitlines()
    if result.returncode != 0 or lines != WANTED:
        print(f'FAILED: skip_reasons.py ended with {result.returncode} and said\n{result.stdout}'
              f'{result.stderr}not\n' + '\n'.join(WANTED))
        return 1
    print('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
