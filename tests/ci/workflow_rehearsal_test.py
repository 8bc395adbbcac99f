#!/usr/bin/env python3
"""Runs the CI workflow's linux job as GitHub runs it, both legs of its
matrix, as the second attempt of a run on a pushed tag vVERSION, and then
the release job's steps on the artifact it kept, with the stand-in gh of
workflow_test.py. It passes when both legs pass and the tag's release ends
published with exactly the archives and SHA256SUMS that this attempt's
tools/release made, README.txt naming the commit and the tag.

What is rebuilt of GitHub, as its documentation and its users' reports say:

- a container job runs as root on a workspace that the runner made, and
  that belongs to the runner's own user (uid 1001), as do RUNNER_TEMP and
  HOME (/github/home); the container's PATH is Debian's, and git is not
  there until a step installs it. Each leg is a process in a mount namespace
  of its own, where an overlay takes git's programs out of their folder; a
  stand-in apt-get, first on the PATH, "installs" a package that this
  machine has by removing that overlay, fails for one it lacks, and
  installs nothing;
- `run:` steps run in order, each script a file run by `bash -e FILE`, or
  by `bash --noprofile --norc -eo pipefail FILE` for `shell: bash`, in
  `working-directory` (the workspace by default), with GitHub's variables
  (GITHUB_WORKSPACE, HOME, GITHUB_REF, GITHUB_SHA, CI=true, ...) and the
  step's `env`; a step's `if` is evaluated (matrix values, success(),
  failure(), always()), a step without a status function running only
  while the job succeeds;
- actions/checkout, where git is on the PATH, makes a clone: git init, a
  fetch of the commit into the tag's ref, a checkout of it, every git call
  with a HOME of its own under RUNNER_TEMP whose .gitconfig marks the
  workspace safe, that HOME removed when the step ends, so the mark is not
  kept. Without git, it unpacks the commit's tarball (git archive), no .git;
- actions/upload-artifact refuses a name that an earlier attempt of the run
  uploaded ("(409) Conflict") unless the step says `overwrite: true`; the
  run's store holds the first attempt's `release` artifact, of other bytes.
  Hidden files are left out, as upload-artifact v4.4 and later do;
- actions/download-artifact takes the run's artifact of that name.

The Windows job is not rehearsed: it is taken to have passed. Each leg has
a TMPDIR of its own, standing for the container's own /tmp. The paths are
under WORK, laid out as the runner lays them out. Inside the suite the
tools/test step runs the tests of NARROWED alone (tools/test builds all
four presets all the same); tools/release runs whole.

    workflow_rehearsal_test.py WORKFLOW SOURCE VERSION WORK

WORK is this test's own folder; it is emptied first, and the runner's
folders in it are removed at the end, the steps' logs kept. It is skipped
(exit code 77) where it cannot run as GitHub does: not as root, without git,
with which the commit and its tarball are made, or without a mount
namespace and overlays (an unprivileged container).

    workflow_rehearsal_test.py --leg ORDERS

runs one leg, as the file ORDERS (JSON) says, inside the namespace that unshare made.
"""
import hashlib
import itertools
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import time
import uuid
import zipfile
from pathlib import Path

import yaml

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'tools'))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.checks import SKIP_EXIT_CODE  # noqa: E402
from release_test import commit_copy, copy_source, made_up_release  # noqa: E402  (the release's test)
from workflow_test import ATTEST, STAND_IN_GH, attested, expand_all, matrix_values, shell_command, uses  # noqa: E402

RUNNER_USER = 1001  # the hosted runner's user, who owns what the runner makes
# The tests of the narrowed tools/test step: one end-to-end case (Wine and a
# display of its own, as root, in the job's HOME), and the release test (git
# where the leg has it, none where it has not).
NARROWED = r'^mingw\.(program\.opens|release\.reproducible)$'
CONTAINER_PATH = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'   # the Debian image's
REPOSITORY = 'owner/trivolan'
DEADLINE = 270   # seconds for the whole rehearsal, each step's share what is left
CONFLICT = ('Failed to CreateArtifact: Received non-retryable error: Failed request: (409) Conflict: '
            'an artifact with this name already exists on the workflow run')

failures = []
started = time.monotonic()


def fail(message):
    failures.append(message)
    print(f'rehearsal: FAIL: {message}', flush=True)


def say(message):
    print(f'rehearsal: {message}', flush=True)


# GitHub's expressions, as far as the workflow uses them: literals, context
# values, ==, !=, !, &&, || and parentheses, and the functions below.
TOKEN = re.compile(r"\s*(?:(?P<string>'(?:[^']|'')*')|(?P<number>-?[0-9]+(?:\.[0-9]+)?)|"
                   r"(?P<op>==|!=|&&|\|\||[!(),])|(?P<name>[A-Za-z_][A-Za-z0-9_.-]*))")


def tokens(text):
    found, at = [], 0
    text = text.strip()
    while at < len(text):
        match = TOKEN.match(text, at)
        if not match or match.end() == at:
            raise ValueError(f'cannot read the expression {text!r} at {text[at:]!r}')
        kind = match.lastgroup
        found.append((kind, match.group(kind)))
        at = match.end()
    return found


def evaluate(text, context, status):
    """TEXT's value: CONTEXT holds the values by their dotted names, STATUS is
    the job's so far ('success' or 'failure')."""
    items = tokens(text)
    at = 0

    def peek():
        return items[at] if at < len(items) else (None, None)

    def take(kind=None, value=None):
        nonlocal at
        item = peek()
        if (kind and item[0] != kind) or (value and item[1] != value):
            raise ValueError(f'in {text!r}: expected {value or kind}, found {item[1]!r}')
        at += 1
        return item

    def joined(op, inner):
        # Both sides are read whatever the first gives, as the grammar needs.
        value = inner()
        while peek() == ('op', op):
            take()
            right = inner()
            value = (value or right) if op == '||' else (value and right)
        return value

    def either():
        return joined('||', both)

    def both():
        return joined('&&', negated)

    def negated():
        if peek() == ('op', '!'):
            take()
            return not truthy(negated())
        return compared()

    def compared():
        left = primary()
        if peek()[1] in ('==', '!='):
            op = take()[1]
            right = primary()
            same = str(left).lower() == str(right).lower() if isinstance(left, str) or isinstance(right, str) \
                else left == right
            return same if op == '==' else not same
        return left

    def primary():
        kind, value = take()
        if kind == 'string':
            return value[1:-1].replace("''", "'")
        if kind == 'number':
            return float(value)
        if (kind, value) == ('op', '('):
            inner = either()
            take('op', ')')
            return inner
        if kind != 'name':
            raise ValueError(f'in {text!r}: unexpected {value!r}')
        if value in ('true', 'false', 'null'):
            return {'true': True, 'false': False, 'null': None}[value]
        if peek() == ('op', '('):
            take()
            arguments = []
            while peek() != ('op', ')'):
                arguments.append(either())
                if peek() == ('op', ','):
                    take()
            take('op', ')')
            return call(value, arguments)
        if value not in context:
            raise ValueError(f'in {text!r}: {value} is not modelled here')
        return context[value]

    def call(name, arguments):
        simple = {'success': lambda: status == 'success', 'failure': lambda: status == 'failure',
                  'always': lambda: True, 'cancelled': lambda: False}
        if name in simple and not arguments:
            return simple[name]()
        text_of = [str(a).lower() for a in arguments]
        if name == 'startsWith' and len(arguments) == 2:
            return text_of[0].startswith(text_of[1])
        if name == 'endsWith' and len(arguments) == 2:
            return text_of[0].endswith(text_of[1])
        if name == 'contains' and len(arguments) == 2:
            return text_of[1] in text_of[0]
        raise ValueError(f'the function {name}({len(arguments)} arguments) is not modelled here')

    value = either()
    if at != len(items):
        raise ValueError(f'in {text!r}: {items[at][1]!r} left over')
    return value


def truthy(value):
    return value not in (False, None, 0, 0.0, '')


def condition_holds(condition, context, status):
    """A step's or a job's `if`: without a status function, success() && it."""
    if condition is None or str(condition).strip() == '':
        return status == 'success'
    text = str(condition).strip()
    match = re.fullmatch(r'\$\{\{(.*)\}\}', text, re.DOTALL)
    text = match.group(1) if match else text
    if not re.search(r'\b(success|failure|always|cancelled)\(\)', text):
        return status == 'success' and truthy(evaluate(text, context, status))
    return truthy(evaluate(text, context, status))


def put_in(value, context):
    """VALUE with every ${{ }} in its strings evaluated."""
    if isinstance(value, dict):
        return {k: put_in(v, context) for k, v in value.items()}
    if isinstance(value, list):
        return [put_in(v, context) for v in value]
    if not isinstance(value, str):
        return value
    return re.sub(r'\$\{\{(.*?)\}\}', lambda m: str(evaluate(m.group(1), context, 'success')), value)


class Runner:
    """The folders of one job's runner under ROOT, as GitHub lays them out:
    the workspace (__w/trivolan/trivolan), RUNNER_TEMP (__w/_temp) and HOME
    (github/home), all the runner's user's, and the TMPDIR of the job's own."""

    def __init__(self, root, logs):
        self.root = root
        self.workspace = root / '__w' / 'trivolan' / 'trivolan'
        self.temp = root / '__w' / '_temp'
        self.home = root / 'github' / 'home'
        self.tmp = root / 'tmp'
        self.logs = logs
        for folder in (self.workspace, self.temp, self.home, self.tmp, logs):
            folder.mkdir(parents=True, exist_ok=True)
        for folder in (root / '__w', root / '__w' / 'trivolan', self.workspace, self.temp, root / 'github',
                       self.home):
            os.chown(folder, RUNNER_USER, RUNNER_USER)


# What the Debian image lacks that the workflow installs itself.
NOT_IN_THE_IMAGE = ['git']


def hide_packages(packages, scratch):
    """Inside this process's own mount namespace: each folder of
    CONTAINER_PATH that holds programs of PACKAGES covered by an overlay
    without them, as a container that lacks them sees it. Returns, for each
    package, the folders whose overlay installing it removes."""
    hidden, covered = {}, {}
    folders = [str(Path(f).resolve()) for f in CONTAINER_PATH.split(':')]
    for package in packages:
        listed = subprocess.run(['dpkg-query', '-L', package], capture_output=True, text=True,
                                timeout=60).stdout.split()
        for path in map(Path, listed):
            if str(path.parent) in folders and (path.is_file() or path.is_symlink()):
                hidden.setdefault(str(path.parent), []).append(path.name)
                covered.setdefault(package, set()).add(str(path.parent))
    for number, (folder, names) in enumerate(sorted(hidden.items())):
        upper, work = scratch / f'{number}' / 'upper', scratch / f'{number}' / 'work'
        upper.mkdir(parents=True)
        work.mkdir()
        for name in names:
            os.mknod(upper / name, stat.S_IFCHR, os.makedev(0, 0))   # overlayfs's mark of a removed file
        subprocess.run(['mount', '-t', 'overlay', 'overlay', '-o',
                        f'lowerdir={folder},upperdir={upper},workdir={work}', folder],
                       check=True, capture_output=True, timeout=60)
    return {package: sorted(folders) for package, folders in covered.items()}


def stand_in_apt(bin_folder, covered, apt_log):
    """A stand-in apt-get, first on the PATH: `update` does nothing, and
    `install` makes a package that this machine has appear (its overlays
    removed, COVERED saying which), and fails for one it lacks; nothing is
    installed."""
    bin_folder.mkdir(parents=True)
    stand_in = bin_folder / 'apt-get'
    stand_in.write_text(f"""#!{sys.executable}
import subprocess, sys
COVERED = {covered!r}
with open({str(apt_log)!r}, 'a') as log:
    log.write(' '.join(sys.argv[1:]) + '\\n')
words = [a for a in sys.argv[1:] if not a.startswith('-')]
if words == ['update']:
    sys.exit(0)
if words[:1] != ['install'] or len(words) < 2:
    print(f'stand-in apt-get: cannot do {{sys.argv[1:]}}', file=sys.stderr)
    sys.exit(100)
for package in words[1:]:
    status = subprocess.run(['dpkg-query', '-W', '-f=${{db:Status-Status}}', package],
                            capture_output=True, text=True).stdout
    if status != 'installed':
        print(f'E: stand-in apt-get: {{package}} is not installed on this machine, and nothing is installed here',
              file=sys.stderr)
        sys.exit(100)
    for folder in COVERED.pop(package, []):
        subprocess.run(['umount', '--lazy', folder])   # already gone where it was installed before
""")
    stand_in.chmod(0o755)


class Step:
    """How one step went: its name, 'success', 'failure' or 'skipped', and its log."""

    def __init__(self, name, outcome, log=None, note=''):
        self.name, self.outcome, self.log, self.note = name, outcome, log, note


def run_process(command, cwd, env, log, deadline):
    """COMMAND in a process group of its own, its output into LOG; whatever
    of the group is left when it ends or runs out of time is ended."""
    with open(log, 'ab') as out:
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            code = process.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            code = None
        for sent in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sent)
            except ProcessLookupError:
                break
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if code is None:
            out.write(b'\nrehearsal: the step ran out of time and was stopped\n')
            return 124
    return code


def tail(log, lines=60):
    text = log.read_text(errors='replace').splitlines() if log and log.is_file() else []
    return '\n'.join(text[-lines:])


class Store:
    """The run's artifacts, in FOLDER/NAME/, each with the attempt that
    uploaded it in FOLDER/NAME.attempt (the legs are processes of their own)."""

    def __init__(self, folder):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)

    def attempt(self, name):
        kept = self.folder / f'{name}.attempt'
        return int(kept.read_text()) if kept.is_file() else None

    def put(self, name, files, root, attempt, overwrite):
        if self.attempt(name) is not None and not overwrite:
            return CONFLICT
        target = self.folder / name
        shutil.rmtree(target, ignore_errors=True)
        target.mkdir()
        for path in files:
            copy = target / path.relative_to(root)
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, copy)
        (self.folder / f'{name}.attempt').write_text(str(attempt))
        return None

    def sums(self, name):
        target = self.folder / name
        return {str(p.relative_to(target)): hashlib.sha256(p.read_bytes()).hexdigest()
                for p in sorted(target.rglob('*')) if p.is_file()}


def upload(step, workspace, store, attempt, log):
    """actions/upload-artifact: the files the paths find (hidden ones left
    out), stored relative to the folder the paths share."""
    given = step.get('with') or {}
    known = {'name', 'path', 'if-no-files-found', 'overwrite', 'retention-days', 'compression-level',
             'include-hidden-files'}
    if set(given) - known:
        return f'inputs {sorted(set(given) - known)} are not modelled here'
    name = str(given.get('name', 'artifact'))
    patterns = [line.strip() for line in str(given.get('path', '')).splitlines() if line.strip()]
    hidden = str(given.get('include-hidden-files', 'false')).lower() == 'true'
    found, roots = [], []
    for pattern in patterns:
        # The folder the pattern names before its first wildcard.
        parts = Path(pattern).parts
        plain = list(itertools.takewhile(lambda part: not re.search(r'[*?[]', part), parts))
        base = workspace.joinpath(*plain)
        roots.append(base if len(plain) < len(parts) or base.is_dir() else base.parent)
        for path in sorted(workspace.glob(pattern.rstrip('/'))):
            for file in [path] if path.is_file() else sorted(p for p in path.rglob('*') if p.is_file()):
                inside = file.relative_to(workspace).parts
                if hidden or not any(part.startswith('.') for part in inside):
                    found.append(file)
    with open(log, 'a') as out:
        out.write(f'upload-artifact {name}: {len(found)} files from {patterns}\n')
    if not found:
        missing = str(given.get('if-no-files-found', 'warn'))
        return None if missing in ('warn', 'ignore') else \
            f'No files were found with the provided path: {" ".join(patterns)}. No artifacts will be uploaded.'
    root = Path(os.path.commonpath([str(r) for r in roots]))
    return store.put(name, found, root, attempt, str(given.get('overwrite', 'false')).lower() == 'true')


def download(step, workspace, store):
    given = step.get('with') or {}
    if set(given) - {'name', 'path'}:
        return f'inputs {sorted(set(given) - {"name", "path"})} are not modelled here'
    name = str(given.get('name', ''))
    if store.attempt(name) is None:
        return f'Unable to download artifact(s): Artifact not found for name: {name}'
    shutil.copytree(store.folder / name, workspace / str(given.get('path', '.')), dirs_exist_ok=True)
    return None


def git_checkout(runner, env, origin, sha, ref, log, deadline):
    """actions/checkout with git: its calls with a HOME of their own that
    marks the workspace safe, removed when the step ends."""
    home = runner.temp / str(uuid.uuid4())
    home.mkdir()
    own = dict(env, HOME=str(home))
    workspace = str(runner.workspace)
    calls = [['git', 'version'],
             ['git', 'config', '--global', '--add', 'safe.directory', workspace],
             ['git', 'init', workspace],
             ['git', 'remote', 'add', 'origin', origin.as_uri()],
             ['git', 'config', '--local', 'gc.auto', '0'],
             ['git', '-c', 'protocol.version=2', 'fetch', '--no-tags', '--prune', '--no-recurse-submodules',
              '--depth=1', 'origin', f'+{sha}:{ref}'],
             ['git', 'checkout', '--progress', '--force', ref],
             ['git', 'log', '-1', '--format=%H']]
    try:
        for call in calls:
            with open(log, 'a') as out:
                out.write(f'[command]{" ".join(call)}\n')
            code = run_process(call, runner.workspace, own, log, deadline)
            if code != 0:
                return f'{" ".join(call)} exited with {code}'
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return None


def make_tarball(origin, sha, tarball):
    """The commit's tarball, as GitHub's API gives it: git archive, under a
    folder named for the repository and the commit."""
    subprocess.run(['git', '-C', str(origin), 'archive', '--format=tar',
                    f'--prefix={REPOSITORY.replace("/", "-")}-{sha[:7]}/', '-o', str(tarball), sha],
                   check=True, capture_output=True, timeout=60)


def tarball_checkout(runner, tarball, sha, log):
    """actions/checkout without git: the commit's tarball unpacked, its top
    folder stripped; no .git."""
    unpacked = subprocess.run(['tar', '-xf', str(tarball), '--strip-components=1', '-C', str(runner.workspace)],
                              capture_output=True, text=True, timeout=60)
    with open(log, 'a') as out:
        out.write(f'the commit {sha} downloaded as a tarball and unpacked\n{unpacked.stderr}')
    return None if unpacked.returncode == 0 else f'tar exited with {unpacked.returncode}'


def run_script(step, runner, env, context, log, deadline, narrowed):
    script = str(step['run'])
    if narrowed and script.strip() == 'tools/test':
        script = f'tools/test -R {shlex.quote(NARROWED)}'
    script = put_in(script, context)
    command = shell_command(step)
    if command is None:
        return f'the shell {step.get("shell")!r} is not modelled here'
    bash = shutil.which('bash', path=env['PATH'])
    if not bash:
        return 'no bash on the container\'s PATH'
    path = runner.temp / f'{uuid.uuid4()}.sh'
    path.write_text(script)
    step_env = dict(env)
    for key, value in (step.get('env') or {}).items():
        step_env[key] = str(put_in(value, context))
    folder = runner.workspace / str(step.get('working-directory') or '.')
    with open(log, 'a') as out:
        out.write(f'[command]{" ".join([bash] + command[1:])} {path}\n{script}\n')
    try:
        code = run_process([bash] + command[1:] + [str(path)], folder, step_env, log, deadline)
    finally:
        path.unlink(missing_ok=True)
    return None if code == 0 else f'Process completed with exit code {code}.'


def run_job(label, job, matrix, runner, context, store, attempt, origin, sha, extra_env, deadline,
            narrowed=False):
    """The job's steps in order; (its outcome, each Step)."""
    env = {'HOME': str(runner.home), 'CI': 'true', 'GITHUB_ACTIONS': 'true',
           'GITHUB_WORKSPACE': str(runner.workspace), 'GITHUB_REF': context['github.ref'],
           'GITHUB_REF_NAME': context['github.ref_name'], 'GITHUB_REF_TYPE': 'tag',
           'GITHUB_SHA': sha, 'GITHUB_REPOSITORY': REPOSITORY, 'GITHUB_EVENT_NAME': 'push',
           'GITHUB_RUN_ID': '1', 'GITHUB_RUN_ATTEMPT': str(attempt), 'RUNNER_OS': 'Linux',
           'RUNNER_TEMP': str(runner.temp), 'TMPDIR': str(runner.tmp), **extra_env}
    context = dict(context, **{f'matrix.{k}': str(v) for k, v in matrix.items()})
    status, steps = 'success', []
    for number, raw in enumerate(job.get('steps') or []):
        step = expand_all(raw, matrix)
        if 'with' in step:
            step['with'] = put_in(step['with'], context)
        name = str(step.get('name') or step.get('uses') or step.get('run', '').splitlines()[0])
        log = runner.logs / f'{number:02d}.log'
        try:
            runs = condition_holds(step.get('if'), context, status)
        except ValueError as error:
            fail(f'{label}, step {name!r}: {error}')
            return 'failure', steps
        if not runs:
            steps.append(Step(name, 'skipped'))
            continue
        note, problem = '', None
        gitconfig = runner.home / '.gitconfig'
        before = gitconfig.read_bytes() if gitconfig.exists() else None
        try:
            if 'uses' not in step:
                problem = run_script(step, runner, env, context, log, deadline, narrowed)
            elif uses(step, 'actions/checkout'):
                if step.get('with'):
                    problem = f'checkout inputs {sorted(step["with"])} are not modelled here'
                elif shutil.which('git', path=env['PATH']):
                    note = 'a clone, made with git'
                    problem = git_checkout(runner, env, origin, sha, context['github.ref'], log, deadline)
                else:
                    note = 'the tarball, no git on the PATH'
                    problem = tarball_checkout(runner, origin.with_suffix('.tar'), sha, log)
            elif uses(step, 'actions/upload-artifact'):
                problem = upload(step, runner.workspace, store, attempt, log)
            elif uses(step, 'actions/download-artifact'):
                problem = download(step, runner.workspace, store)
            elif uses(step, ATTEST):
                with open(extra_env['FAKE_GH_LOG'], 'a') as events:
                    events.write(json.dumps({'attest': attested(step, runner.workspace)}) + '\n')
            else:
                problem = f'{step["uses"]} is not modelled here'
        except ValueError as error:
            problem = str(error)
        after = gitconfig.read_bytes() if gitconfig.exists() else None
        if after != before and 'run' in step:
            fail(f'{label}, step {name!r} changed the git configuration of the job\'s HOME')
        if problem:
            with open(log, 'a') as out:
                out.write(f'##[error]{problem}\n')
            status = 'failure'
        steps.append(Step(name, 'failure' if problem else 'success', log, note))
    return status, steps


def make_origin(source, folder, version, seconds):
    """The repository GitHub holds: the source's files as one commit, tagged
    vVERSION; the commit's id."""
    sha = commit_copy(copy_source(source, folder), seconds, folder.parent)
    tagged = subprocess.run(['git', 'tag', f'v{version}'], cwd=folder, capture_output=True, text=True, timeout=60,
                            env={'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': str(folder.parent),
                                 'GIT_CONFIG_NOSYSTEM': '1'})
    if not sha or tagged.returncode != 0:
        raise RuntimeError(f'the repository was not made and tagged: {tagged.stderr.strip()}')
    return sha


def report(label, outcome, steps):
    shown = ', '.join(f'{s["name"]} ({s["outcome"]}{": " + s["note"] if s["note"] else ""})' for s in steps)
    say(f'{label}: {outcome}: {shown}')
    for step in steps:
        if step['outcome'] == 'failure':
            log = Path(step['log'])
            fail(f'{label}: the step {step["name"]!r} failed; the end of its log ({log}):\n{tail(log)}')


def machine_cache():
    """The folder of this machine's caches, as tools/test finds it, which the
    legs' tools/test use too (XDG_CACHE_HOME): a job's container starts with
    none, but a cache changes nothing that a test sees, and the legs' builds
    and Wine templates need not be made afresh in every run of the suite."""
    return os.environ.get('XDG_CACHE_HOME') or str(Path(os.environ.get('HOME', '/root'), '.cache'))


def leg_main(orders_file):
    """One leg of the linux job, in a mount namespace of its own (unshare):
    the image's missing packages hidden, the job's steps run; what came of
    them written to the result file the orders name."""
    orders = json.loads(Path(orders_file).read_text())
    folder = Path(orders['folder'])
    covered = hide_packages(NOT_IN_THE_IMAGE, folder / 'overlays')
    stand_in_apt(folder / 'apt', covered, folder / 'apt-get.log')
    runner = Runner(folder / 'runner', Path(orders['logs']))
    workflow = yaml.safe_load(Path(orders['workflow']).read_text())
    outcome, steps = run_job(orders['label'], workflow['jobs']['linux'], orders['matrix'], runner,
                             orders['context'], Store(Path(orders['store'])), orders['attempt'],
                             Path(orders['origin']), orders['sha'],
                             {'PATH': f'{folder / "apt"}:{CONTAINER_PATH}', 'XDG_CACHE_HOME': orders['machine_cache']},
                             started + orders['seconds'], narrowed=True)
    Path(orders['result']).write_text(json.dumps({
        'outcome': outcome, 'failures': failures,
        'steps': [{'name': s.name, 'outcome': s.outcome, 'log': str(s.log or ''), 'note': s.note} for s in steps]}))
    return 0


def can_hide(scratch):
    """Whether this machine gives a process a mount namespace and overlays in it."""
    lower, upper, work, seen = (scratch / name for name in ('lower', 'upper', 'work', 'seen'))
    for folder in (lower, upper, work, seen):
        folder.mkdir(parents=True)
    tried = subprocess.run(['unshare', '--mount', '--propagation', 'private', 'mount', '-t', 'overlay', 'overlay',
                            '-o', f'lowerdir={lower},upperdir={upper},workdir={work}', str(seen)],
                           capture_output=True, text=True, timeout=60)
    shutil.rmtree(scratch)
    return tried.returncode == 0, tried.stderr.strip()


def main(argv):
    if argv[1:2] == ['--leg'] and len(argv) == 3:
        return leg_main(argv[2])
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    workflow_path, source, version, work = Path(argv[1]), Path(argv[2]), argv[3], Path(argv[4])
    if os.geteuid() != 0:
        print('SKIPPED: not root: the container job runs as root, on a workspace of another user\'s')
        return SKIP_EXIT_CODE
    if not shutil.which('git'):
        print('SKIPPED: no git, with which the rehearsal makes the repository, its clone and its tarball')
        return SKIP_EXIT_CODE
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    work = work.resolve()
    hiding, why = can_hide(work / 'probe')
    if not hiding:
        print(f'SKIPPED: no mount namespace with an overlay here, to take git away from a leg as its image has '
              f'none: {why}')
        return SKIP_EXIT_CODE
    workflow = yaml.safe_load(workflow_path.read_text())
    jobs = workflow['jobs']
    tag = f'v{version}'
    sha = make_origin(source, work / 'origin', version, 1797896263)
    make_tarball(work / 'origin', sha, work / 'origin.tar')
    context = {'github.event_name': 'push', 'github.ref': f'refs/tags/{tag}', 'github.ref_name': tag,
               'github.sha': sha, 'github.repository': REPOSITORY, 'github.token': 'token'}
    # The first attempt's release artifact, which this second attempt meets:
    # the same names, other bytes.
    store = Store(work / 'artifacts')
    earlier = work / 'first-attempt' / 'release'
    made_up_release(earlier, version)
    store.put('release', sorted(earlier.iterdir()), earlier, 1, False)
    attempt = 2

    # The legs side by side, as GitHub runs a matrix, each a process of its own.
    legs = {}
    for values in matrix_values(jobs.get('linux') or {}):
        label = 'linux, ' + ', '.join(f'{k} {v}' for k, v in values.items())
        folder = work / ('linux-' + '-'.join(str(v) for v in values.values()))
        folder.mkdir()
        orders = {'label': label, 'folder': str(folder), 'logs': str(work / 'logs' / folder.name),
                  'workflow': str(workflow_path.resolve()), 'matrix': values, 'context': context,
                  'store': str(store.folder), 'attempt': attempt, 'origin': str(work / 'origin'), 'sha': sha,
                  'seconds': DEADLINE - (time.monotonic() - started), 'result': str(folder / 'result.json'),
                  'machine_cache': machine_cache()}
        (folder / 'orders.json').write_text(json.dumps(orders))
        legs[label] = (folder, subprocess.Popen(
            ['unshare', '--mount', '--propagation', 'private', sys.executable, str(Path(__file__).resolve()),
             '--leg', str(folder / 'orders.json')], stdin=subprocess.DEVNULL))
    results = {}
    for label, (folder, process) in legs.items():
        try:
            process.wait(timeout=DEADLINE + 20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        result = folder / 'result.json'
        if not result.is_file():
            fail(f'{label}: the leg ended with {process.returncode} and said nothing of its steps')
            continue
        results[label] = json.loads(result.read_text())
        for message in results[label]['failures']:
            failures.append(message)
        report(label, results[label]['outcome'], results[label]['steps'])
    # What tools/release made, in the legs that made a release.
    made = [{p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in kept.iterdir() if p.is_file()}
            for kept in (folder / 'runner' / '__w' / 'trivolan' / 'trivolan' / 'build' / 'release'
                         for folder, _ in legs.values()) if kept.is_dir()]
    if len(made) != 1:
        fail(f'{len(made)} legs made a release, not one')
    elif store.attempt('release') != attempt:
        fail(f'the run holds the release artifact of attempt {store.attempt("release")}, not of this '
             f'attempt, {attempt}')
    elif made[0] != store.sums('release'):
        fail(f'the release artifact holds {store.sums("release")}, not build/release as tools/release made it: '
             f'{made[0]}')

    # The release job, on the pushed tag, once every job it needs has passed
    # (the Windows job taken as passed).
    release = jobs.get('release') or {}
    needs = release.get('needs') or []
    passed = len(results) == len(legs) and all(r['outcome'] == 'success' for r in results.values())
    needed = {needs} if isinstance(needs, str) else set(needs)
    if needed != set(jobs) - {'release'}:
        fail(f'the release job needs {sorted(needed)}, not every other job')
    if not passed:
        fail('the release job is not run, as the linux job failed')
    elif not condition_holds(release.get('if'), context, 'success'):
        fail(f'the release job does not run for the pushed tag {tag} after the jobs it needs passed')
    else:
        run_release_job(release, work, context, store, attempt, sha, version, tag)

    for label, (folder, _) in legs.items():
        left = sorted(p.name for p in (folder / 'runner' / 'tmp').glob('*'))
        if left:
            say(f'{label} left {left} in its TMPDIR (the container\'s /tmp, which goes with it)')
    (work / 'origin.tar').unlink()
    for folder in [work / 'origin', work / 'first-attempt', work / 'artifacts', work / 'release'] + \
            [folder for folder, _ in legs.values()]:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f'rehearsal: {len(failures)} failures; the steps\' logs are in {work / "logs"}')
        return 1
    print(f'rehearsal: both linux legs passed as the second attempt of a run on {tag} (the tools/test step '
          f'narrowed to {NARROWED}), the release artifact replaced by this attempt\'s, and the release job '
          f'published it, README.txt naming {sha[:12]} and {tag}')
    return 0


def run_release_job(release, work, context, store, attempt, sha, version, tag):
    """The release job's steps with the stand-in gh on a forge without a
    release of the tag: it must end published, of exactly the artifact's files."""
    runner = Runner(work / 'release' / 'runner', work / 'logs' / 'release')
    bin_folder = work / 'release' / 'bin'
    bin_folder.mkdir()
    gh = bin_folder / 'gh'
    gh.write_text(f'#!{sys.executable}\n{STAND_IN_GH}')
    gh.chmod(0o755)
    log, state = work / 'release' / 'gh.log', work / 'release' / 'releases.json'
    log.touch()
    state.write_text('[]')
    extra = {'PATH': f'{bin_folder}:{os.environ.get("PATH", "/usr/bin:/bin")}', 'FAKE_GH_LOG': str(log),
             'FAKE_GH_STATE': str(state)}
    outcome, steps = run_job('release', release, {}, runner, context, store, attempt, work / 'origin', sha,
                             extra, started + DEADLINE)
    report('release', outcome, [{'name': s.name, 'outcome': s.outcome, 'log': str(s.log or ''), 'note': s.note}
                                for s in steps])
    forge = json.loads(state.read_text())
    wanted = store.sums('release')
    published = [(r['tag'], r['draft'], r['assets']) for r in forge]
    if outcome == 'success' and published != [(tag, False, wanted)]:
        fail(f'the forge ends with {forge}, not the published release {tag} of {wanted}')
    check_readme(store.folder / 'release' / f'trivolan-{version}-win32.zip', sha, tag)
    left = sorted(p.name for p in runner.tmp.iterdir())
    if left:
        fail(f'the release job left {left} in its TMPDIR')


def check_readme(archive, sha, tag):
    if not archive.is_file():
        fail(f'no {archive.name} in the release artifact')
        return
    with zipfile.ZipFile(archive) as opened:
        readme = opened.read('README.txt').decode('ascii', 'replace')
    if sha not in readme or f'tagged {tag}' not in readme:
        fail(f'{archive.name}: README.txt does not name the commit {sha} and the tag {tag}:\n{readme}')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
