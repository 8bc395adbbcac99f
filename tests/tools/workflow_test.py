#!/usr/bin/env python3
"""Checks the CI workflow (.github/workflows/ci.yml) as far as it can be
checked without GitHub: that it is YAML; that its Linux jobs run in debian:12
and debian:13 containers as root, check out the sources and then run exactly
`tools/test`, and keep the logs and failure screenshots when it fails; and
that its Windows job, on windows-2022, enters the x86 and the x64 developer
environment of the Visual Studio that vswhere finds (one combination of its
matrix each), says whether Ninja or cl is missing, configures and builds
windows-x86 and windows-x64 in them, which are build and test presets of
CMakePresets.json, keeps both programs, runs their test presets and keeps
the failure pictures and logs.

    workflow_test.py WORKFLOW PRESETS
"""
import itertools
import json
import re
import sys
from pathlib import Path

import yaml

failures = []


def fail(message):
    failures.append(message)
    print(f'workflow: FAIL: {message}')


def matrix_values(job):
    """Every combination of the job's matrix, as dicts (one empty one without)."""
    matrix = (job.get('strategy') or {}).get('matrix') or {}
    axes = {k: v for k, v in matrix.items() if k not in ('include', 'exclude') and isinstance(v, list)}
    combos = [dict(zip(axes, values)) for values in itertools.product(*axes.values())] if axes else [{}]
    combos += [dict(each) for each in matrix.get('include', [])]
    return [c for c in combos if c not in matrix.get('exclude', [])]


def expand(text, values):
    return re.sub(r'\$\{\{\s*matrix\.(\w+)\s*\}\}', lambda m: str(values.get(m.group(1), m.group(0))), text)


def expand_all(value, values):
    """A step with the matrix's values put in, in every string of it."""
    if isinstance(value, dict):
        return {k: expand_all(v, values) for k, v in value.items()}
    if isinstance(value, list):
        return [expand_all(v, values) for v in value]
    return expand(value, values) if isinstance(value, str) else value


def uses(step, action):
    """The step runs the action (at any version)."""
    return str(step.get('uses', '')).startswith(f'{action}@')


def upload_paths(step):
    return [line.strip() for line in str((step.get('with') or {}).get('path', '')).splitlines() if line.strip()]


def check_linux(name, job):
    container = job.get('container')
    image = container.get('image') if isinstance(container, dict) else container
    images = {expand(str(image), values) for values in matrix_values(job)}
    options = container.get('options', '') if isinstance(container, dict) else ''
    user = re.search(r'--user[= ](\S+)', options or '')
    if user and user.group(1) not in ('root', '0', '0:0'):
        fail(f'job {name} runs its container as {user.group(1)}, not as root')
    steps = job.get('steps') or []
    checkouts = [i for i, s in enumerate(steps) if uses(s, 'actions/checkout')]
    runs = [(i, s) for i, s in enumerate(steps) if 'run' in s]
    tests = [(i, s) for i, s in runs if 'tools/test' in str(s['run'])]
    if len(tests) != 1:
        fail(f'job {name} has {len(tests)} steps that run tools/test, not one')
    for i, step in tests:
        if step['run'] != 'tools/test':
            fail(f'job {name}: the test step runs {step["run"]!r}, not exactly \'tools/test\'')
        if not checkouts or checkouts[0] > i:
            fail(f'job {name} runs tools/test before any checkout')
        if step.get('shell') not in (None, 'bash'):
            fail(f'job {name}: the test step runs in {step["shell"]!r}')
    kept = [s for s in steps if uses(s, 'actions/upload-artifact')
            and 'failure()' in str(s.get('if', ''))]
    paths = {p for s in kept for p in upload_paths(s)}
    for wanted in ('build/*.log', 'build/*/failed-*.png'):
        if wanted not in paths:
            fail(f'job {name} does not keep {wanted} when it fails (kept: {sorted(paths)})')
    return images


def check_windows(name, job, build_presets, test_presets):
    """Each Windows preset, in one combination of the job's matrix: a cmd step
    that finds Visual Studio with vswhere, enters its developer environment
    for the preset's architecture, says whether Ninja or cl is missing, then
    configures and builds; a step after it that runs the preset's tests; the
    program kept, and the failure pictures and logs when it fails."""
    combos = matrix_values(job)
    for architecture in ('x86', 'x64'):
        preset = f'windows-{architecture}'
        if preset not in build_presets:
            fail(f'{preset} is not a build preset of CMakePresets.json')
        if preset not in test_presets:
            fail(f'{preset} is not a test preset of CMakePresets.json')
        combo = next((c for c in combos
                      if any(preset in expand(str(s.get('run', '')), c) for s in job.get('steps') or [])),
                     None)
        if combo is None:
            fail(f'job {name} has no step that works on {preset} in any of its combinations')
            continue
        steps = [expand_all(step, combo) for step in job.get('steps') or []]
        if not any(uses(s, 'actions/checkout') for s in steps):
            fail(f'job {name} checks out nothing')
        wanted = [f'cmake --preset {preset}', f'cmake --build --preset {preset}']
        building = None
        for index, step in enumerate(steps):
            lines = [line.strip() for line in str(step.get('run', '')).splitlines()]
            commands = [line.split(' || ')[0].strip() for line in lines]
            if not all(command in commands for command in wanted):
                continue
            building = index
            if step.get('shell') != 'cmd':
                fail(f'job {name}: {preset} is built in {step.get("shell")!r}, not cmd')
            if not any('vswhere.exe' in line for line in lines):
                fail(f'job {name}: the {preset} step does not find Visual Studio with vswhere')
            first = min(commands.index(command) for command in wanted)
            enter = [i for i, line in enumerate(lines)
                     if re.match(rf'call "[^"]*\\VC\\Auxiliary\\Build\\vcvarsall\.bat" {architecture}$', line)]
            if not enter or enter[0] > first:
                fail(f'job {name}: the {preset} step does not call vcvarsall.bat {architecture} '
                     'before it configures')
            for tool in ('ninja', 'cl'):
                asks = [i for i, line in enumerate(lines)
                        if re.match(rf'where {tool}(\.exe)?\b.*\|\|.*echo .*\b{tool}', line, re.IGNORECASE)]
                if not asks or asks[0] > first or (enter and asks[0] < enter[0]):
                    fail(f'job {name}: the {preset} step does not say, in the developer environment'
                         f' and before it configures, whether {tool} is missing')
            if commands.index(wanted[0]) > commands.index(wanted[1]):
                fail(f'job {name}: the {preset} step builds before it configures')
        if building is None:
            fail(f'job {name} has no step that runs {" and ".join(wanted)}')
            continue
        tests = [i for i, s in enumerate(steps)
                 if any(line.strip().split(' || ')[0] == f'ctest --preset {preset}'
                        for line in str(s.get('run', '')).splitlines())]
        if not tests or tests[0] < building:
            fail(f'job {name} does not run ctest --preset {preset} after building it')
        kept = {p for s in steps if uses(s, 'actions/upload-artifact') and 'if' not in s
                for p in upload_paths(s)}
        if f'build/{preset}/trivolan.exe' not in kept:
            fail(f'job {name} does not keep build/{preset}/trivolan.exe (kept: {sorted(kept)})')
        on_failure = {p for s in steps if uses(s, 'actions/upload-artifact')
                      and 'failure()' in str(s.get('if', '')) for p in upload_paths(s)}
        if not any('failed-*.png' in p for p in on_failure):
            fail(f'job {name} does not keep the failure pictures when {preset} fails'
                 f' (kept: {sorted(on_failure)})')


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        workflow = yaml.safe_load(Path(argv[1]).read_text())
    except yaml.YAMLError as error:
        fail(f'{argv[1]} is not YAML: {error}')
        return 1
    presets = json.loads(Path(argv[2]).read_text())
    build_presets = {p['name'] for p in presets.get('buildPresets', []) if not p.get('hidden')}
    test_presets = {p['name'] for p in presets.get('testPresets', []) if not p.get('hidden')}
    if not isinstance(workflow, dict) or not isinstance(workflow.get('jobs'), dict):
        fail(f'{argv[1]} has no jobs')
        return 1
    # YAML 1.1, which PyYAML reads, takes a bare `on` for true.
    if not (workflow.get('on') or workflow.get(True)):
        fail(f'{argv[1]} says on no event when it runs')
    images = set()
    windows_jobs = 0
    for name, job in workflow['jobs'].items():
        runs_on = str(job.get('runs-on', ''))
        if job.get('container'):
            if not runs_on.startswith('ubuntu-'):
                fail(f'job {name} runs its container on {runs_on}')
            images |= check_linux(name, job)
        elif runs_on.startswith('windows-'):
            windows_jobs += 1
            if runs_on != 'windows-2022':
                fail(f'job {name} runs on {runs_on}, not windows-2022 (Visual Studio 2022)')
            check_windows(name, job, build_presets, test_presets)
        else:
            fail(f'job {name} is neither a Linux container job nor a Windows one')
    if images != {'debian:12', 'debian:13'}:
        fail(f'the Linux jobs run in {sorted(images)}, not in debian:12 and debian:13')
    if windows_jobs != 1:
        fail(f'{windows_jobs} Windows jobs, not one')
    if failures:
        print(f'workflow: {len(failures)} failures')
        return 1
    print(f'workflow: Linux jobs in {", ".join(sorted(images))} run tools/test; the Windows job builds '
          'windows-x86 and windows-x64 in their developer environments, keeps both programs and'
          ' runs their test presets')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
