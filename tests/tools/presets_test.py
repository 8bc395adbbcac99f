#!/usr/bin/env python3
"""Checks CMakePresets.json for both hosts, and that the program configures and
builds with the tests off from a PATH without Python, bash or Wine.

    presets_test.py check CMAKE SCHEMA PRESETS
    presets_test.py bare-path CMAKE NINJA SOURCE_DIR PRESET WORK_DIR PROGRAM TOOL...

check: PRESETS is valid under SCHEMA, CMake's own schema of presets files
(${CMAKE_ROOT}/Help/manual/presets/schema.json of the CMake that runs the
build), and keeps the rules the schema cannot express:
  - its version is 5 at most, so that Visual Studio 2022 reads it, and 3 at
    least, which conditions need;
  - every Windows preset (windows-...) is enabled on a Windows host alone and
    every other one on a Linux host alone, by its own condition or by the one
    it inherits as CMake resolves it: its own, else that of the first preset
    it inherits that has one. A hidden preset that presets of both hosts
    inherit carries no condition. A build or test preset is for the host of
    its configure preset;
  - the Windows presets are Ninja with Microsoft's cl and the architecture
    left to the developer environment, MinSizeRel, tests off, a tree under
    build/, and name no /usr path, .cmake toolchain file or bash; what they
    share with clang-cl (generator, tree, build type, the MSVC ABI) comes from
    hidden presets that all three inherit, not from copies;
  - `cmake --list-presets` on this (Linux) host lists mingw, llvm, x64 and
    clang-cl for configure, build and test, and nothing else; and on the same
    file with the two hosts' conditions swapped, which is what a Windows host
    sees, windows-x86 and windows-x64 for configure and build and no test
    preset.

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
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

LINUX_PRESETS = ['mingw', 'llvm', 'x64', 'clang-cl']
WINDOWS_PRESETS = ['windows-x86', 'windows-x64']
KINDS = {'configure': 'configurePresets', 'build': 'buildPresets', 'test': 'testPresets'}
# What a Windows preset must not name: paths and tools of this Linux host.
LINUX_ONLY = re.compile(r'/usr/|\.cmake\b|\bbash\b', re.IGNORECASE)

failures = []


def fail(message):
    failures.append(message)
    print(f'presets: FAIL: {message}')


def host_condition(host):
    return {'type': 'equals', 'lhs': '${hostSystemName}', 'rhs': host}


def host_of(name):
    return 'Windows' if name.startswith('windows') else 'Linux'


def inherits(preset):
    parents = preset.get('inherits', [])
    return [parents] if isinstance(parents, str) else list(parents)


def ancestors(presets, name):
    """The presets NAME inherits, nearest first, in CMake's order of lookup."""
    seen = []
    for parent in inherits(presets[name]):
        for each in [parent] + ancestors(presets, parent):
            if each not in seen:
                seen.append(each)
    return seen


def condition(presets, name):
    """NAME's condition as CMake resolves it: its own (null: none, and not
    passed on), else that of the first preset it inherits that has one."""
    preset = presets[name]
    if 'condition' in preset:
        return preset['condition']
    for parent in inherits(preset):
        found = condition(presets, parent)
        if found is not None:
            return found
    return None


def inherited(presets, name, table, key):
    """(value, the preset it comes from) of KEY in each preset's TABLE (the
    preset itself when None) as CMake inherits it: the preset's own, else
    that of the first preset it inherits that has one."""
    preset = presets[name]
    own = preset if table is None else preset.get(table, {})
    if key in own:
        return own[key], name
    for parent in inherits(preset):
        value, source = inherited(presets, parent, table, key)
        if source is not None:
            return value, source
    return None, None


def field(presets, name, key):
    """(value, the preset it comes from) of a field."""
    return inherited(presets, name, None, key)


def cache_variable(presets, name, variable):
    """(value, the preset it comes from) of a cache variable."""
    value, source = inherited(presets, name, 'cacheVariables', variable)
    return (value['value'] if isinstance(value, dict) else value), source


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)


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


def check_hosts(document):
    groups = {kind: {p['name']: p for p in document.get(key, [])} for kind, key in KINDS.items()}
    for kind, presets in groups.items():
        # Which hosts' presets inherit each preset.
        users = {name: set() for name in presets}
        for name, preset in presets.items():
            if not preset.get('hidden'):
                users[name].add(host_of(name))
                for parent in ancestors(presets, name):
                    users[parent].add(host_of(name))
        for name, preset in presets.items():
            found = condition(presets, name)
            hosts = users[name] or {host_of(name)}
            if len(hosts) > 1:
                if 'condition' in preset or found is not None:
                    fail(f'the {kind} preset {name}, which presets of both hosts inherit, '
                         f'carries a condition ({json.dumps(found)}); it must carry none')
                continue
            host = hosts.pop()
            if host_of(name) != host:
                fail(f'the {kind} preset {name} is inherited by {host} presets alone but named as '
                     f'one for {host_of(name)}')
            if found != host_condition(host):
                fail(f'the {kind} preset {name} is for a {host} host but its condition, own or '
                     f'inherited, is {json.dumps(found)}, not {json.dumps(host_condition(host))}')
            if kind != 'configure' and not preset.get('hidden'):
                configure, _ = field(presets, name, 'configurePreset')
                if configure is None:
                    fail(f'the {kind} preset {name} names no configure preset')
                elif host_of(configure) != host:
                    fail(f'the {kind} preset {name} ({host}) is on the configure preset {configure} '
                         f'({host_of(configure)})')
    return groups


def check_windows(groups):
    configure = groups['configure']
    for name in WINDOWS_PRESETS:
        if name not in configure or name not in groups['build']:
            fail(f'no configure and build preset {name}')
            continue
        architecture = name.split('-', 1)[1]
        expected = {
            'generator': 'Ninja',
            'architecture': {'value': architecture, 'strategy': 'external'},
            'toolchainFile': None,
        }
        for key, want in expected.items():
            value, _ = field(configure, name, key)
            if value != want:
                fail(f'{name}: {key} is {json.dumps(value)}, not {json.dumps(want)}')
        for variable, want in {'CMAKE_C_COMPILER': 'cl', 'CMAKE_CXX_COMPILER': 'cl',
                               'CMAKE_BUILD_TYPE': 'MinSizeRel', 'TRIVOLAN_TESTS': 'OFF'}.items():
            value, _ = cache_variable(configure, name, variable)
            if value != want:
                fail(f'{name}: {variable} is {json.dumps(value)}, not {json.dumps(want)}')
        binary_dir, _ = field(configure, name, 'binaryDir')
        if not (binary_dir or '').startswith('${sourceDir}/build/'):
            fail(f'{name}: binaryDir {json.dumps(binary_dir)} is not under ${{sourceDir}}/build/')
        for kind in ('configure', 'build'):
            presets = groups[kind]
            for each in [name] + ancestors(presets, name):
                for text in strings(presets[each]):
                    if LINUX_ONLY.search(text):
                        fail(f'the {kind} preset {each}, which {name} is or inherits, names '
                             f'something of Linux: {text!r}')
    # What clang-cl shares with the Windows presets stands in presets all three inherit.
    sharers = ['clang-cl'] + WINDOWS_PRESETS
    if all(name in configure for name in sharers):
        shared = set(ancestors(configure, sharers[0]))
        for name in sharers[1:]:
            shared &= set(ancestors(configure, name))
        for name in sharers:
            for key in ('generator', 'binaryDir'):
                _, source = field(configure, name, key)
                if source not in shared:
                    fail(f'{name} takes {key} from {source}, not from a preset that '
                         f'{", ".join(sharers)} all inherit ({", ".join(sorted(shared)) or "none"})')
            for variable in ('CMAKE_BUILD_TYPE', 'TRIVOLAN_REQUIRE_MSVC'):
                value, source = cache_variable(configure, name, variable)
                if source not in shared:
                    fail(f'{name} takes {variable} ({value}) from {source}, not from a preset that '
                         f'{", ".join(sharers)} all inherit ({", ".join(sorted(shared)) or "none"})')


def listed(cmake, document, kind):
    """The presets `cmake --list-presets=KIND` lists for DOCUMENT, on this host,
    in a folder of its own (so that no CMakeUserPresets.json joins in)."""
    with tempfile.TemporaryDirectory() as folder:
        Path(folder, 'CMakePresets.json').write_text(json.dumps(document, indent=2))
        run = subprocess.run([cmake, f'--list-presets={kind}'], cwd=folder, capture_output=True, text=True)
    if run.returncode != 0:
        fail(f'cmake --list-presets={kind} failed ({run.returncode}): {run.stderr.strip()}')
    return re.findall(r'^\s+"([^"]+)"', run.stdout, re.MULTILINE), run.stdout


def swapped(document):
    """DOCUMENT with the Linux and Windows hosts' conditions swapped."""
    other = {'Linux': 'Windows', 'Windows': 'Linux'}

    def swap(value):
        if isinstance(value, dict):
            value = {k: swap(v) for k, v in value.items()}
            if value.get('lhs') == '${hostSystemName}' and value.get('rhs') in other:
                value['rhs'] = other[value['rhs']]
            return value
        if isinstance(value, list):
            return [swap(v) for v in value]
        return value
    return swap(copy.deepcopy(document))


def check_listing(cmake, document):
    for host, doc, expected in (('this Linux host', document, {'configure': LINUX_PRESETS,
                                                              'build': LINUX_PRESETS,
                                                              'test': LINUX_PRESETS}),
                                ('a Windows host (the hosts swapped)', swapped(document),
                                 {'configure': WINDOWS_PRESETS, 'build': WINDOWS_PRESETS, 'test': []})):
        for kind, want in expected.items():
            names, output = listed(cmake, doc, kind)
            if sorted(names) != sorted(want):
                fail(f'on {host} cmake --list-presets={kind} lists {names}, not {want}:\n{output}')
            else:
                print(f'presets: on {host}, {kind} presets: {" ".join(names) or "none"}')


def check(cmake, schema_path, presets_path):
    document = json.loads(Path(presets_path).read_text())
    check_schema(document, schema_path)
    version = document.get('version')
    if not isinstance(version, int) or not 3 <= version <= 5:
        fail(f'version {version}: Visual Studio 2022 reads presets files up to version 5, '
             'and conditions need 3')
    check_windows(check_hosts(document))
    check_listing(cmake, document)
    if failures:
        print(f'presets: {len(failures)} failures')
        return 1
    print('presets: all checks passed')
    return 0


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
    cache = (build / 'CMakeCache.txt').read_text()
    # find_package and find_program search /usr/bin and the like whatever the
    # PATH, so the cache is what tells whether anything looked for them (the
    # project's own options, such as TRIVOLAN_GOOGLETEST from the preset, aside).
    found = re.findall(r'^(?!TRIVOLAN_)((?i:\w*(?:python|gtest|googletest|bash|xvfb)\w*|wine\w*))[:=]', cache, re.MULTILINE)
    if found:
        print(f'bare-path: FAIL: the configuration looked for test tools: {", ".join(sorted(set(found)))}')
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
