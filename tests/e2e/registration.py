"""The check that CTest has the end-to-end cases a build runs, each
registered as the case table says, read from CTest's JSON by name."""
import json
import subprocess
from pathlib import Path

from case_table import TEST_PREFIX, listing
from harness.checks import SKIP_EXIT_CODE


def check_registered(ctest, build, facts, way):
    """The end-to-end tests of the way that CTest has for the build (a build
    with the given facts) are the cases the table gives it, each registered
    as the table says: its command runs that case, in a session of its
    settings and GLX, with its COST, what it uses, and the skip code."""
    run = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1'],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(f'ctest --show-only failed ({run.returncode}): {run.stderr.strip()}')
        return 1
    prefix = f'{Path(build).name}.{TEST_PREFIX[way]}.'
    registered = {test['name'][len(prefix):]: test for test in json.loads(run.stdout)['tests']
                  if test['name'].startswith(prefix)}
    expected = {name: case for case_way, name, case in listing(facts) if case_way == way}
    problems = [f'{prefix}{name}: registered, but not a case of this build'
                for name in sorted(set(registered) - set(expected))]
    problems += [f'{prefix}{name}: a case of this build, not registered'
                 for name in sorted(set(expected) - set(registered))]
    for name in sorted(set(registered) & set(expected)):
        problems += [f'{prefix}{name}: {problem}'
                     for problem in registration_problems(registered[name], name, expected[name], way)]
    print('\n'.join(problems))
    print(f'{len(registered)} {way} cases registered, {len(expected)} given by the table')
    return 1 if problems else 0


def registration_problems(test, name, case, way):
    command = test.get('command', [])
    properties = {entry['name']: entry['value'] for entry in test.get('properties', [])}
    environment = dict(entry.partition('=')[::2] for entry in properties.get('ENVIRONMENT', []))
    problems = []
    runs = [i for i, word in enumerate(command) if Path(word).name == 'program_test.py']
    arguments = ['--windows', name] if way == 'windows' else [name]
    if not runs or command[runs[0] + 1:runs[0] + 1 + len(arguments)] != arguments:
        problems.append(f'its command does not run program_test.py {" ".join(arguments)}: {command}')
    if way == 'session':
        # tools/lib/test_session.sh run [--shared] FOLDER ARCH OPTIONS... -- COMMAND...
        shared = command[2:3] == ['--shared']
        first = 5 if shared else 4
        options = command[first:command.index('--')] if '--' in command else command[first:]
        wanted = list(case.settings) + ([] if case.glx else ['-extension', 'GLX'])
        if options != wanted:
            problems.append(f'its session is set up with {options}, not {wanted}')
        # A case of the usual settings shares its slot's session; one with
        # settings, without GLX or with a use of its own has its own.
        plain = not case.settings and case.glx and not case.uses
        if shared != plain:
            problems.append(f'its session is {"shared" if shared else "its own"}, not '
                            f'{"shared" if plain else "its own"}')
    if properties.get('SKIP_RETURN_CODE') != SKIP_EXIT_CODE:
        problems.append(f'its SKIP_RETURN_CODE is {properties.get("SKIP_RETURN_CODE")}, not {SKIP_EXIT_CODE}')
    cost = case.cost.get(way, 0)
    if 'soak_seconds' in case.uses:
        cost = float(environment.get('TRIVOLAN_SOAK_SECONDS', 'nan'))
    if float(properties.get('COST', 0)) != cost:
        problems.append(f'its COST is {properties.get("COST", 0)}, not {cost}')
    for use, variable in [('soak_seconds', 'TRIVOLAN_SOAK_SECONDS'), ('clock_shift', 'TRIVOLAN_CLOCK_SHIFT')]:
        if (use in case.uses) != bool(environment.get(variable)):
            problems.append(f'{variable} is {"not " if use in case.uses else ""}set for it')
    return problems
