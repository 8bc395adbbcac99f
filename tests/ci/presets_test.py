#!/usr/bin/env python3
"""Checks CMakePresets.json for both hosts, and that the program configures and
builds with the tests off from a PATH without Python, bash or Wine.

    presets_test.py check CMAKE SCHEMA PRESETS
    presets_test.py bare-path CMAKE NINJA SOURCE_DIR PRESET WORK_DIR PROGRAM TOOL...

check: PRESETS is valid under SCHEMA, CMake's own schema of presets files
(${CMAKE_ROOT}/Help/manual/presets/schema.json of the CMake that runs the
build); its version is 5 at most, so that Visual Studio 2022 reads it, and 3
at least, which conditions need; every visible preset (configure, build and
test) names its host in a condition of its own, as Visual Studio Code lists
a build preset by its own condition only: a Windows host for windows-...,
Linux for the others. Then CMake answers the rest: `cmake --list-presets`
(configure, build, test) on this Linux host lists mingw, llvm, x64 and
clang-cl and nothing else, and on a copy with the two hosts' conditions
swapped, which is what a Windows host sees, windows-x86 and windows-x64 and
nothing else. What the Windows presets resolve to is checked where CMake
resolves it, by configuring, building and testing them through a stand-in
developer prompt (windows_presets_test.py).

bare-path: configures PRESET into WORK_DIR with -DTRIVOLAN_TESTS=OFF and
builds it, with a PATH that holds only cmake, ninja and the TOOLs (links in
WORK_DIR/bin) and an otherwise empty environment; fails if the cache shows
that anything looked for Python, GoogleTest, bash, Xvfb or Wine (find_package
and find_program would find them in /usr/bin whatever the PATH); and compares
the program with PROGRAM, this build's, byte for byte. That is what a Windows
host without those goes through, on this host's toolchain.
"""
import copy
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

LINUX_PRESETS = ['mingw', 'llvm', 'x64', 'clang-cl']
WINDOWS_PRESETS = ['windows-x86', 'windows-x64']
KINDS = {'configure': 'configurePresets', 'build': 'buildPresets', 'test': 'testPresets'}
OTHER_HOST = {'Linux': 'Windows', 'Windows': 'Linux'}

failures = []


def fail(message):
    failures.append(message)
    print(f'presets: FAIL: {message}')


def host_condition(host):
    return {'type': 'equals', 'lhs': '${hostSystemName}', 'rhs': host}


def host_of(name):
    return 'Windows' if name.startswith('windows') else 'Linux'


def check_schema(document, schema_path):
    import jsonschema
    schema = json.loads(Path(schema_path).read_text())
    validator = jsonschema.Draft7Validator(schema)
    errors = list(validator.iter_errors(document))
    if not errors:
        print(f'presets: valid under {schema_path}')
        return
    # oneOf over the versions says little; the branch of the file's version says what.
    branch = next((b for b in schema['oneOf']
                   if b.get('properties', {}).get('version', {}).get('const') == document.get('version')), None)
    if branch is not None:
        branch = dict(branch, definitions=schema['definitions'])
        errors = list(jsonschema.Draft7Validator(branch).iter_errors(document)) or errors
    for error in errors:
        where = '/'.join(str(part) for part in error.absolute_path) or '(root)'
        fail(f'not valid under {schema_path}: at {where}: {error.message[:300]}')


def check_own_conditions(document):
    """Every visible preset's own condition names its host. (One only
    inherited would serve CMake, but Visual Studio Code's CMake Tools would
    not list such a build preset.)"""
    for kind, key in KINDS.items():
        for preset in document.get(key, []):
            if preset.get('hidden'):
                continue
            name = preset['name']
            want = host_condition(host_of(name))
            if 'condition' not in preset:
                fail(f'the {kind} preset {name} has no condition of its own; it needs {json.dumps(want)}')
            elif preset['condition'] != want:
                fail(f'the {kind} preset {name}\'s own condition is {json.dumps(preset["condition"])}, '
                     f'not {json.dumps(want)}')


def swapped(document):
    """DOCUMENT with the Linux and Windows hosts' conditions swapped: on this
    Linux host CMake then enables what a Windows host enables."""
    def swap(value):
        if isinstance(value, dict):
            value = {k: swap(v) for k, v in value.items()}
            if value.get('lhs') == '${hostSystemName}' and value.get('rhs') in OTHER_HOST:
                value['rhs'] = OTHER_HOST[value['rhs']]
            return value
        if isinstance(value, list):
            return [swap(v) for v in value]
        return value
    return swap(copy.deepcopy(document))


def listed(cmake, document, kind):
    """The presets `cmake --list-presets=KIND` lists for DOCUMENT, on this host,
    in a folder of its own (so that no CMakeUserPresets.json joins in)."""
    with tempfile.TemporaryDirectory() as folder:
        Path(folder, 'CMakePresets.json').write_text(json.dumps(document, indent=2))
        run = subprocess.run([cmake, f'--list-presets={kind}'], cwd=folder, capture_output=True, text=True)
    if run.returncode != 0:
        fail(f'cmake --list-presets={kind} failed ({run.returncode}): {run.stderr.strip()}')
    return re.findall(r'^\s+"([^"]+)"', run.stdout, re.MULTILINE), run.stdout


def check_listing(cmake, document):
    for host, doc, want in (('this Linux host', document, LINUX_PRESETS),
                            ('a Windows host (the hosts swapped)', swapped(document), WINDOWS_PRESETS)):
        for kind in KINDS:
            names, output = listed(cmake, doc, kind)
            if sorted(names) != sorted(want):
                fail(f'on {host} cmake --list-presets={kind} lists {names}, not {want}:\n{output}')
            else:
                print(f'presets: on {host}, {kind} presets: {" ".join(names)}')


def check(cmake, schema_path, presets_path):
    document = json.loads(Path(presets_path).read_text())
    check_schema(document, schema_path)
    version = document.get('version')
    if not isinstance(version, int) or not 3 <= version <= 5:
        fail(f'version {version}: Visual Studio 2022 reads presets files up to version 5, '
             'and conditions need 3')
    check_own_conditions(document)
    check_listing(cmake, document)
    if failures:
        print(f'presets: {len(failures)} failures')
        return 1
    print('presets: all checks passed')
    return 0


def test_tool_lookups(cache):
    """The entries of the CMake cache CACHE that show a lookup of a test tool
    (Python, GoogleTest, bash, Xvfb, Wine). find_package and find_program
    search /usr/bin and the like whatever the PATH, so the cache is what tells
    whether anything looked for them (the project's own options, such as
    TRIVOLAN_GOOGLETEST from the preset, aside)."""
    return sorted(set(re.findall(r'^(?!TRIVOLAN_)((?i:\w*(?:python|gtest|googletest|bash|xvfb)\w*|wine\w*))[:=]',
                                 Path(cache).read_text(), re.MULTILINE)))


def bare_path(cmake, ninja, source, preset, work, program, tools):
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
    bin_dir = work / 'bin'
    bin_dir.mkdir(parents=True)
    for name, target in [('cmake', cmake), ('ninja', ninja)] + [(t, shutil.which(t)) for t in tools]:
        if target is None:
            print(f'bare-path: FAIL: no {name} on the PATH')
            return 1
        (bin_dir / name).symlink_to(target)
    for name in ('python3', 'python', 'bash', 'wine', 'wine64', 'xvfb-run', 'Xvfb'):
        if shutil.which(name, path=str(bin_dir)):
            print(f'bare-path: FAIL: {name} is on the bare PATH')
            return 1
    print(f'bare-path: PATH={bin_dir}: {" ".join(sorted(p.name for p in bin_dir.iterdir()))}')
    env = {'PATH': str(bin_dir), 'HOME': str(work)}
    build = work / 'build'
    for command in ([str(bin_dir / 'cmake'), '--preset', preset, '-B', str(build), '-DTRIVOLAN_TESTS=OFF'],
                    [str(bin_dir / 'cmake'), '--build', str(build)]):
        run = subprocess.run(command, cwd=source, env=env, capture_output=True, text=True)
        if run.returncode != 0:
            print(f'bare-path: FAIL: {" ".join(command)} exited with {run.returncode}:\n'
                  f'{run.stdout}\n{run.stderr}')
            return 1
        print(f'bare-path: {" ".join(command)}: done')
    found = test_tool_lookups(build / 'CMakeCache.txt')
    if found:
        print(f'bare-path: FAIL: the configuration looked for test tools: {", ".join(found)}')
        return 1
    built = build / 'trivolan.exe'
    if built.read_bytes() != Path(program).read_bytes():
        print(f'bare-path: FAIL: {built} differs from {program}')
        return 1
    print(f'bare-path: {built} is {program}, byte for byte')
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == 'check':
        return check(*argv[2:])
    if len(argv) >= 9 and argv[1] == 'bare-path':
        return bare_path(*argv[2:8], argv[8:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
