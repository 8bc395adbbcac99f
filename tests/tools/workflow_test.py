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

And the release: that the Debian 12 job alone runs exactly `tools/release`,
after `tools/test`, in a clone (git installed before the checkout), and keeps
build/release/ as an artifact; that one job beside it, on tags alone and once
the Linux jobs have passed, takes that artifact and attaches it, running no
code of the repository; that it alone may write (contents: write) while the
workflow reads (contents: read). Its upload step is run, with a stand-in for
gh, on archives made up for the cases of its table: it must upload exactly
the tag's version's two archives and SHA256SUMS, and nothing when the sums
or the version do not match.

    workflow_test.py WORKFLOW PRESETS
"""
import hashlib
import itertools
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml

failures = []
TOOLS = Path(__file__).resolve().parents[2] / 'tools'
sys.path.insert(0, str(TOOLS))
from release_archives import archive_name  # noqa: E402  (the names tools/release writes)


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


def runs_in(step, values):
    """Whether the step runs in the matrix combination VALUES: True without an
    `if`; for `matrix.NAME == 'VALUE'`, whether it holds; None for any other
    condition, which this check does not read."""
    condition = str(step.get('if', '')).strip()
    if not condition:
        return True
    match = re.fullmatch(r"(?:\$\{\{\s*)?matrix\.(\w+)\s*==\s*'([^']*)'(?:\s*\}\})?", condition)
    if not match:
        return None
    return str(values.get(match.group(1))) == match.group(2)


def legs(name, job, step, what):
    """The images of the matrix combinations in which the step runs."""
    image = job['container'].get('image') if isinstance(job.get('container'), dict) else job.get('container')
    found = set()
    for values in matrix_values(job):
        runs = runs_in(step, values)
        if runs is None:
            fail(f'job {name}: the condition of {what}, {step.get("if")!r}, is not one of matrix.NAME == \'VALUE\'')
            return set()
        if runs:
            found.add(expand(str(image), values))
    return found


def check_release_build(name, job):
    """The Linux job's release steps; the name of the artifact that keeps the
    release, or None when the job makes none."""
    steps = job.get('steps') or []
    releases = [i for i, s in enumerate(steps) if 'tools/release' in str(s.get('run', ''))]
    if not releases:
        return None
    if len(releases) != 1:
        fail(f'job {name} has {len(releases)} steps that run tools/release, not one')
    at = releases[0]
    step = steps[at]
    if step['run'] != 'tools/release':
        fail(f'job {name}: the release step runs {step["run"]!r}, not exactly \'tools/release\'')
    tests = [i for i, s in enumerate(steps) if s.get('run') == 'tools/test']
    if not tests or tests[0] > at:
        fail(f'job {name} runs tools/release before tools/test')
    images = legs(name, job, step, 'the release step')
    if images != {'debian:12'}:
        fail(f'job {name} makes the release in {sorted(images)}, not in debian:12 alone')
    # Its time is HEAD's: the checkout must be a clone, so git comes before it.
    checkouts = [i for i, s in enumerate(steps) if uses(s, 'actions/checkout')]
    git = [i for i, s in enumerate(steps)
           if re.search(r'apt-get install [^\n]*\bgit\b', str(s.get('run', '')))
           and images <= legs(name, job, s, 'the git step')]
    if not git or not checkouts or git[0] > checkouts[0]:
        fail(f'job {name} installs no git before the checkout where it makes the release, '
             'so tools/release would find no clone to read the commit\'s time from')
    kept = [s for s in steps[at + 1:] if uses(s, 'actions/upload-artifact')
            and str((s.get('with') or {}).get('path', '')).strip() in ('build/release', 'build/release/')]
    if len(kept) != 1:
        fail(f'job {name} keeps build/release/ in {len(kept)} steps after making it, not one')
        return None
    keep = kept[0]
    if legs(name, job, keep, 'the step that keeps the release') != images:
        fail(f'job {name} does not keep the release in exactly the jobs that make it')
    if (keep.get('with') or {}).get('if-no-files-found') != 'error':
        fail(f'job {name}: keeping the release does not fail when it finds no files')
    return (keep.get('with') or {}).get('name')


def needed(job):
    needs = job.get('needs') or []
    return {needs} if isinstance(needs, str) else set(needs)


def check_release_job(name, job, artifact, builders):
    condition = str(job.get('if', '')).strip()
    if not re.fullmatch(r"(?:\$\{\{\s*)?startsWith\(github\.ref, 'refs/tags/v?'\)(?:\s*\}\})?", condition):
        fail(f'job {name} runs on {condition or "every event"!r}, not on tags alone')
    if not builders <= needed(job):
        fail(f'job {name} does not wait for {sorted(builders - needed(job))}, which make and test the release')
    steps = job.get('steps') or []
    if any(uses(s, 'actions/checkout') for s in steps) or job.get('container'):
        fail(f'job {name}, which may write, checks out the repository or runs in a container')
    downloads = [s for s in steps if uses(s, 'actions/download-artifact')]
    if len(downloads) != 1 or (downloads[0].get('with') or {}).get('name') != artifact:
        fail(f'job {name} does not download the one artifact {artifact!r} that keeps the release')
        return
    folder = str((downloads[0].get('with') or {}).get('path') or '.')
    uploads = [s for s in steps if 'gh release upload' in str(s.get('run', ''))]
    if len(uploads) != 1:
        fail(f'job {name} has {len(uploads)} steps that upload with gh release upload, not one')
        return
    check_upload_step(name, uploads[0], folder)


def run_upload(work, step, folder, tag, version, existing, corrupt):
    """The upload step run in a made-up workspace in WORK whose FOLDER holds
    VERSION's archives, an extra file and their sums, with a stand-in gh that
    logs its calls (`gh release view` finds a release if EXISTING). What it
    ended with, and the calls, each upload's with its tag and files."""
    place = work / 'workspace' / folder
    place.mkdir(parents=True)
    sums = ''
    for kind in ('win32', 'win64'):
        archive = place / archive_name(version, kind)
        archive.write_bytes(f'{kind} {version}'.encode())
        sums += f'{hashlib.sha256(archive.read_bytes()).hexdigest()}  {archive.name}\n'
    (place / 'SHA256SUMS').write_text(sums)
    (place / 'unrelated.txt').write_text('not part of the release\n')
    if corrupt:
        with open(place / archive_name(version, 'win64'), 'ab') as archive:
            archive.write(b'!')
    (work / 'bin').mkdir()
    gh = work / 'bin' / 'gh'
    gh.write_text(f"""#!{sys.executable}
import json, os, sys
with open(os.environ['FAKE_GH_LOG'], 'a') as log:
    log.write(json.dumps({{'args': sys.argv[1:], 'cwd': os.getcwd()}}) + '\\n')
sys.exit(0 if sys.argv[1:3] != ['release', 'view'] or os.environ['FAKE_GH_EXISTING'] == '1' else 1)
""")
    gh.chmod(0o755)
    log = work / 'gh.log'
    log.touch()
    context = {'github.token': 'token', 'github.repository': 'owner/trivolan', 'github.ref_name': tag}
    env = {'PATH': f'{work / "bin"}:{os.environ.get("PATH", "/usr/bin:/bin")}', 'HOME': str(work),
           'FAKE_GH_LOG': str(log), 'FAKE_GH_EXISTING': '1' if existing else '0', 'LC_ALL': 'C'}
    for key, value in (step.get('env') or {}).items():
        env[key] = re.sub(r'\$\{\{\s*([\w.]+)\s*\}\}', lambda m: context.get(m.group(1), '<unknown ' + m.group(1) + '>'),
                          str(value))
    script = work / 'step.sh'
    script.write_text(str(step['run']))
    cwd = work / 'workspace' / str(step.get('working-directory') or '.')
    result = subprocess.run(['bash', '--noprofile', '--norc', '-eo', 'pipefail', str(script)], cwd=cwd, env=env,
                            capture_output=True, text=True, timeout=60)
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    for call in calls:
        if call['args'][:2] == ['release', 'upload']:
            call['tag'], call['files'] = uploaded(call, place)
    return result, calls


def uploaded(call, place):
    """The files a `gh release upload TAG FILES...` call names, as names in PLACE."""
    args = call['args'][2:]
    positional, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ('-R', '--repo'):
            skip = True
        elif not arg.startswith('-'):
            positional.append(arg)
    files = []
    for arg in positional[1:]:
        path = (Path(call['cwd']) / arg).resolve()
        files.append(path.name if path.parent == place.resolve() else str(path))
    return (positional[0] if positional else None), files


def check_upload_step(name, step, folder):
    if step.get('shell') not in (None, 'bash'):
        fail(f'job {name}: the upload step runs in {step["shell"]!r}')
    if '${{' in str(step['run']):
        fail(f'job {name}: the upload step puts an expression into its script, not into its environment')
    # case: tag, version of the archives, a release there already, an archive changed; uploads?
    cases = [
        ('a new release', 'v1.2.3.4', '1.2.3.4', False, False, True),
        ('a release made already', 'v1.2.3.4', '1.2.3.4', True, False, True),
        ('a tag of another version', 'v1.2.3.5', '1.2.3.4', False, False, False),
        ('an archive that is not its sum', 'v1.2.3.4', '1.2.3.4', False, True, False),
    ]
    for case, tag, version, existing, corrupt, succeeds in cases:
        with tempfile.TemporaryDirectory(prefix='workflow-upload-') as work:
            result, calls = run_upload(Path(work), step, folder, tag, version, existing, corrupt)
        uploads = [c for c in calls if c['args'][:2] == ['release', 'upload']]
        creates = [c for c in calls if c['args'][:2] == ['release', 'create']]
        if not succeeds:
            if result.returncode == 0 or uploads or creates:
                fail(f'job {name}, {case}: the upload step exited with {result.returncode} after '
                     f'{len(creates)} creates and {len(uploads)} uploads, not failing before them')
            continue
        if result.returncode != 0:
            fail(f'job {name}, {case}: the upload step exited with {result.returncode}: {result.stderr.strip()}')
            continue
        wanted = sorted([archive_name(version, 'win32'), archive_name(version, 'win64'), 'SHA256SUMS'])
        files = [f for c in uploads for f in c['files']]
        tags = {c['tag'] for c in uploads}
        if sorted(files) != wanted or tags != {tag}:
            fail(f'job {name}, {case}: uploaded {sorted(files)} to {sorted(map(str, tags))}, '
                 f'not {wanted} to {tag}')
        made = [c['args'][2] if len(c['args']) > 2 else None for c in creates]
        if made != ([] if existing else [tag]):
            fail(f'job {name}, {case}: created the releases {made}')
        if uploads and creates and calls.index(creates[0]) > calls.index(uploads[0]):
            fail(f'job {name}, {case}: uploaded before creating the release')


def check_permissions(workflow, writers):
    """The workflow reads; of its jobs, those in WRITERS may write contents
    and nothing more, the others no more than the workflow."""
    if workflow.get('permissions') != {'contents': 'read'}:
        fail(f'the workflow\'s permissions are {workflow.get("permissions")!r}, not contents: read alone')
    for name, job in workflow['jobs'].items():
        granted = job.get('permissions')
        if name in writers:
            if granted != {'contents': 'write'}:
                fail(f'job {name}\'s permissions are {granted!r}, not contents: write alone')
        elif granted is not None and (not isinstance(granted, dict) or 'write' in granted.values()):
            fail(f'job {name} is given {granted!r}; only the release job may write')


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
    artifacts = {}
    release_jobs = []
    for name, job in workflow['jobs'].items():
        runs_on = str(job.get('runs-on', ''))
        if job.get('container'):
            if not runs_on.startswith('ubuntu-'):
                fail(f'job {name} runs its container on {runs_on}')
            images |= check_linux(name, job)
            artifact = check_release_build(name, job)
            if artifact is not None:
                artifacts[name] = artifact
        elif runs_on.startswith('windows-'):
            windows_jobs += 1
            if runs_on != 'windows-2022':
                fail(f'job {name} runs on {runs_on}, not windows-2022 (Visual Studio 2022)')
            check_windows(name, job, build_presets, test_presets)
        elif runs_on.startswith('ubuntu-') and any('gh release' in str(s.get('run', '')) for s in job.get('steps') or []):
            release_jobs.append(name)
        else:
            fail(f'job {name} is neither a Linux container job, a Windows one nor the release job')
    if images != {'debian:12', 'debian:13'}:
        fail(f'the Linux jobs run in {sorted(images)}, not in debian:12 and debian:13')
    if windows_jobs != 1:
        fail(f'{windows_jobs} Windows jobs, not one')
    if len(artifacts) != 1 or len(release_jobs) != 1:
        fail(f'{len(artifacts)} jobs make the release and {len(release_jobs)} attach it, not one each')
    else:
        check_release_job(release_jobs[0], workflow['jobs'][release_jobs[0]], *artifacts.values(), set(artifacts))
    check_permissions(workflow, set(release_jobs))
    if failures:
        print(f'workflow: {len(failures)} failures')
        return 1
    print(f'workflow: Linux jobs in {", ".join(sorted(images))} run tools/test; the Windows job builds '
          'windows-x86 and windows-x64 in their developer environments, keeps both programs and'
          ' runs their test presets; '
          f'Debian 12 makes the release, and on a tag {release_jobs[0]}, the one job that may write, '
          'attaches exactly its archives and SHA256SUMS')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
