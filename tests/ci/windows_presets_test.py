#!/usr/bin/env python3
"""Configures, builds and tests a Windows preset (windows-x86, windows-x64)
here, through a stand-in for Visual Studio's developer prompt, with the
preset's own command lines:

    cmake --preset PRESET && cmake --build --preset PRESET && ctest --preset PRESET

    windows_presets_test.py --source DIR --work DIR --preset PRESET
        --llvm-version N --wine-include DIR
        [--sdk ARCH SDK_DIR]...                      a stand-in SDK already made
        [--sdk-header-defines=TEXT]                  the compiler options it needs
        [--wine-sdk ARCH WINE_LIBRARIES GL_HEADER]... one to make from Wine's libraries
        --machine i386|x86-64 [--same-as PROGRAM] [--same-resources-as PROGRAM]
        --case NAME [--case NAME]...
    windows_presets_test.py --at-once --preset PRESET --preset PRESET... (the rest as above,
        without --machine and the comparisons)

The work happens in WORK (made by this test, and removed only when it holds
this test's mark): a copy of SOURCE with the two hosts' conditions swapped in
CMakePresets.json, so that CMake here enables what a Windows host enables.

The prompt is the one of the preset's architecture, as Visual Studio enters
the environment that the preset's "architecture" names; which that is, CMake
says, by resolving the preset's inheritance (see preset_architecture). An
ARCH (x86 or x64) is a prompt: LLVM's tools under Microsoft's names in a
folder first on the PATH, and INCLUDE and LIB on the stand-in SDK, as
vcvarsall.bat sets them:

    cl    clang-cl for that architecture's triple (the x86 prompt's cl.exe
          compiles for x86; clang-cl's own default is x86-64)
    link  lld-link        lib  llvm-lib        mt  llvm-mt
    rc    llvm-rc with /C 65001: rc.exe honours the script's
          #pragma code_page(65001), llvm-rc ignores it; and "--" before the
          script, which llvm-rc would read as an option if its path began
          with a letter of one (/c...)

What the stand-in SDK needs beyond that goes where a developer prompt lets
options go: CL (read by cl.exe and clang-cl) and LINK (link.exe and
lld-link), each for a reason of Wine's (see prompt_environment). And a small
toolchain file, given through the CMAKE_TOOLCHAIN_FILE environment variable
so that the presets' command lines stay as they are, tells CMake on this
Linux host what a Windows host tells it by being one, and turns on
TRIVOLAN_WINDOWS_HOST, so that the tests run as on a Windows host: on one
desktop (one X server and one Wine server for the whole run), one at a time,
each program started directly by Wine's loader.

Checks: the configuration's "Preset CMake variables" (and environment) name
nothing of Linux (no absolute path outside the sources, no .cmake file);
CMake took the prompt's cl and rc; the program is build/PRESET/trivolan.exe,
for MACHINE, and with --same-as that program byte for byte
(--same-resources-as: its resources); the same preset with the tests off
(-DTRIVOLAN_TESTS=OFF), from a PATH of the prompt's tools, cmake and ninja
alone, looks for no test tool and gives the same program; and
`ctest --preset PRESET` passes, has run and passed every CASE as
PRESET.windows.CASE, and (as strace sees it) started one X server and one
Wine server and each of the tree's programs directly by Wine's loader (the
first program of its process), and each case kept its logs in
build/PRESET/windows-way/CASE/. And the messages a Windows developer acts on: the preset of the
other word size, configured from this prompt, refuses and says
`cmake --fresh --preset OTHER`; configured outside a prompt, the preset
says to open one, before CMake's own error about cl; a tree configured where CMake finds no Python
fails a test that names Python 3.8 and Python3_EXECUTABLE; a GoogleTest
built for the DLL C runtime (/MD) is refused, naming the static-runtime
triplet, and one built for /MT is taken; the tested tree configured again
with the tests off lists no tests.

With --at-once the presets' test presets run at the same time, each from its
prompt, on one desktop started before them and ended after them (as a
Windows desktop is there before and after): each passes as above, starting
no server of its own, and some case waited for the desktop's lock while a
case of another run held it. Under a Wine after LAST_WINE_SHARING_A_DESKTOP
it is skipped (exit code 77), saying why.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.checks import SKIP_EXIT_CODE, Failure, Skipped  # noqa: E402
from harness.processes import wine_major_version  # noqa: E402
from presets_test import swapped, test_tool_lookups  # noqa: E402

MARK = '.windows-presets-test'
TRIPLES = {'x86': 'i686-pc-windows-msvc', 'x64': 'x86_64-pc-windows-msvc'}
# The C names of 32-bit x86 carry a leading underscore; those of x86-64 none.
SYMBOL_PREFIX = {'x86': '_', 'x64': ''}


class Failed(Exception):
    pass


def say(message):
    print(f'windows-presets: {message}', flush=True)


def run(command, cwd, env, what, check=True, fails=False):
    """COMMAND's output (printed too); with CHECK, it must succeed; with FAILS,
    it must fail."""
    say(f'{what}: {" ".join(command)}')
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    print(done.stdout, end='', flush=True)
    if fails:
        if done.returncode == 0:
            raise Failed(f'{what} succeeded')
    elif done.returncode != 0:
        if check:
            raise Failed(f'{what} exited with {done.returncode}')
        say(f'{what} exited with {done.returncode}')
    return done.stdout


def fresh_folder(work):
    """WORK emptied, if it is this test's own (it holds the mark), or made."""
    if work.exists():
        if any(work.iterdir()) and not (work / MARK).exists():
            raise Failed(f'{work} is not empty and not this test\'s folder; leaving it alone')
        shutil.rmtree(work)
    work.mkdir(parents=True)
    (work / MARK).write_text('made by windows_presets_test.py\n')


def copy_sources(source, copy):
    """The sources without their build trees and history, and CMakePresets.json
    with the hosts swapped."""
    def ignore(folder, names):
        return [n for n in names if Path(folder) == source and n in ('build', '.git', 'CMakeUserPresets.json')]
    shutil.copytree(source, copy, ignore=ignore, symlinks=True)
    document = json.loads((source / 'CMakePresets.json').read_text())
    (copy / 'CMakePresets.json').write_text(json.dumps(swapped(document), indent=2))
    return document


def preset_architecture(cmake, document, preset, folder):
    """The architecture that PRESET resolves to, as CMake resolves it: on a copy
    of the presets whose architectures are set rather than left to the
    environment, CMake hands the architecture to Ninja, which takes none, and
    says which it was given."""
    document = swapped(document)
    for each in document.get('configurePresets', []):
        if isinstance(each.get('architecture'), dict):
            each['architecture']['strategy'] = 'set'
    folder.mkdir()
    (folder / 'CMakePresets.json').write_text(json.dumps(document, indent=2))
    (folder / 'CMakeLists.txt').write_text('cmake_minimum_required(VERSION 3.25)\nproject(architecture NONE)\n')
    done = subprocess.run([cmake, '--preset', preset], cwd=folder, capture_output=True, text=True)
    # Ninja's generator refuses the platform and names it: "... but platform
    # x64 was ...".
    found = re.search(r'but platform\s+(\S+)\s+was\b', done.stdout + done.stderr)
    if not found:
        print(done.stdout + done.stderr)
        raise Failed(f'CMake named no architecture for {preset} (none in the preset?)')
    return found.group(1)


def write_tool(path, lines):
    path.write_text('#!/bin/sh\n' + ''.join(f'{line}\n' for line in lines))
    path.chmod(0o755)


def make_prompt(folder, architecture, llvm):
    """The prompt's folder of tools under Microsoft's names (each starting its
    LLVM tool by its full path, so that the folder serves on a PATH of its
    own)."""
    bin_dir = folder / 'bin'
    bin_dir.mkdir(parents=True)
    tools = {}
    for tool in ('clang-cl', 'lld-link', 'llvm-lib', 'llvm-mt', 'llvm-rc'):
        tools[tool] = shutil.which(f'{tool}-{llvm}')
        if tools[tool] is None:
            raise Failed(f'no {tool}-{llvm} on the PATH')
    write_tool(bin_dir / 'cl', [
        f'# The {architecture} prompt\'s cl.exe compiles for {architecture}.',
        f'exec {tools["clang-cl"]} --target={TRIPLES[architecture]} "$@"'])
    write_tool(bin_dir / 'link', [f'exec {tools["lld-link"]} "$@"'])
    write_tool(bin_dir / 'lib', [f'exec {tools["llvm-lib"]} "$@"'])
    write_tool(bin_dir / 'mt', [f'exec {tools["llvm-mt"]} "$@"'])
    write_tool(bin_dir / 'rc', [
        '# rc.exe honours the script\'s #pragma code_page(65001), llvm-rc ignores it; and',
        '# llvm-rc reads an argument that starts with a slash as an option, so "--"',
        '# goes before the last one, the script.',
        'n=$#',
        'for arg; do',
        '  n=$((n - 1))',
        '  if [ "$n" -eq 0 ]; then set -- "$@" --; fi',
        '  set -- "$@" "$arg"',
        '  shift',
        'done',
        f'exec {tools["llvm-rc"]} /C 65001 "$@"'])
    return bin_dir


def write_host_file(path, sdk, desktop=None):
    # A desktop that is there before the run and after it, as a Windows
    # host's is, when the runs are to share one.
    shared = '' if desktop is None else f'''# The desktop: a test session started before the run, shared with others.
set(TRIVOLAN_DESKTOP_SESSION {desktop} CACHE PATH "")
'''
    path.write_text(shared + f'''# What a Windows host tells CMake by being one, for a CMake on Linux.
set(CMAKE_SYSTEM_NAME Windows)
# The tests run as on a Windows host: on one shared desktop, one case at a
# time, every program started directly (here by Wine's loader).
set(TRIVOLAN_WINDOWS_HOST ON CACHE BOOL "")
# CMake takes the prompt's cl for the Clang it is, and would then look for
# lld-link and llvm-lib before link and lib, finding LLVM 14's in /usr/bin; for
# Microsoft's cl.exe it looks for link, lib and mt, which are the prompt's.
set(CMAKE_LINKER link)
set(CMAKE_AR lib)
set(CMAKE_MT mt)
# The target's packages, libraries and headers come from the stand-in SDK
# alone, never from this Linux host's prefixes (/usr, /usr/local): a
# GoogleTest or library of Linux is none for Windows.
set(CMAKE_FIND_ROOT_PATH {sdk})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
''')


def make_sdk(cmake, source, folder, architecture, llvm, wine_include, wine_libraries, gl_header):
    """A stand-in SDK for ARCHITECTURE from Wine's libraries of it, made by the
    clang-cl toolchain's own script; its header renames as it found them."""
    run([cmake, f'-DTRIVOLAN_LLVM_VERSION={llvm}', f'-DTRIVOLAN_WINE_INCLUDE={wine_include}',
         f'-DTRIVOLAN_WINE_LIBRARIES={wine_libraries}', f'-DTRIVOLAN_GL_HEADER={gl_header}',
         f'-DTRIVOLAN_WINE_SDK={folder}', f'-Dtriple={TRIPLES[architecture]}',
         '-P', str(source / 'cmake' / 'clang-cl-wine-sdk.cmake')],
        cwd=source, env=None, what=f'the {architecture} stand-in SDK')
    return (folder / 'header-defines.txt').read_text().strip()


def prompt_environment(bin_dir, host_file, architecture, wine_include, sdk, header_defines, templates):
    env = dict(os.environ)
    # Python on the PATH is the one running this, as a developer's own
    # Python is on theirs, rather than a version manager's shim that PATH
    # may find first, which adds a start of its own to each of the tests'.
    python_dir = bin_dir.parent / 'python'
    python_dir.mkdir()
    (python_dir / 'python3').symlink_to(sys.executable)
    env['PATH'] = os.pathsep.join([str(bin_dir), str(python_dir), env.get('PATH', '')])
    # As vcvarsall.bat sets them: the SDK's headers and libraries.
    env['INCLUDE'] = ';'.join([f'{wine_include}/msvcrt', f'{wine_include}/windows', f'{sdk}/include'])
    env['LIB'] = f'{sdk}/lib'
    env['CL'] = ' '.join([
        '-D_MSVCR_VER=0',         # Wine's C runtime headers for msvcrt.dll, not the Universal CRT
        '-DWINE_UNICODE_NATIVE',  # WCHAR is wchar_t, as in the SDK
        header_defines,           # Wine 8's winnt.h defines some of Clang's builtins: renamed
        '/GS-'])                  # Wine's C runtime has no stack cookies (__security_cookie)
    prefix = SYMBOL_PREFIX[architecture]
    env['LINK'] = ' '.join([
        # Wine's start-up code has no WinMainCRTStartup; its mainCRTStartup
        # calls WinMain. (An alternate name rather than /ENTRY, which would
        # also be asked of a DLL linked with /NOENTRY.)
        f'/ALTERNATENAME:{prefix}WinMainCRTStartup={prefix}mainCRTStartup',
        '/SAFESEH:NO'])           # Wine's libraries are GCC-built objects without SafeSEH tables
    env['CMAKE_TOOLCHAIN_FILE'] = str(host_file)
    # The copy's tests take Wine's prefixes from the templates of the sources' build.
    env.setdefault('TRIVOLAN_WINE_TEMPLATES', str(templates))
    return {k: v for k, v in env.items() if k not in ('CC', 'CXX', 'RC', 'LDFLAGS', 'CFLAGS', 'CXXFLAGS')}


def program_alone(cmake, ninja, copy, preset, prompt_env, bin_dir, work, program):
    """The preset with the tests off needs nothing beyond the developer prompt
    and CMake: configured and built again with -DTRIVOLAN_TESTS=OFF, with a
    PATH of the prompt's tools, cmake and ninja alone and no other variable
    than the prompt's, nothing looks for a test tool and the program is the
    same."""
    bare = work / 'cmake-and-ninja'
    bare.mkdir()
    for name, target in (('cmake', cmake), ('ninja', ninja)):
        (bare / name).symlink_to(target)
    env = {name: prompt_env[name] for name in ('INCLUDE', 'LIB', 'CL', 'LINK', 'CMAKE_TOOLCHAIN_FILE')}
    env.update(PATH=f'{bin_dir}{os.pathsep}{bare}', HOME=str(work))
    build = work / 'program-alone'
    run([str(bare / 'cmake'), '--preset', preset, '-DTRIVOLAN_TESTS=OFF', '-B', str(build)], copy, env,
        'configure, tests off, PATH of the prompt, cmake and ninja')
    run([str(bare / 'cmake'), '--build', str(build)], copy, env, 'build, tests off')
    found = test_tool_lookups(build / 'CMakeCache.txt')
    if found:
        raise Failed(f'with the tests off the configuration looked for test tools: {", ".join(found)}')
    if (build / 'trivolan.exe').read_bytes() != program.read_bytes():
        raise Failed(f'{build / "trivolan.exe"}, with the tests off, differs from {program}')
    say(f'with the tests off: nothing looked for a test tool, and the program is the same')


# The preset of the other word size, configured from this prompt.
OTHER_PRESET = {'windows-x86': 'windows-x64', 'windows-x64': 'windows-x86'}


def wrong_prompt(cmake, copy, preset, env):
    """The preset of the other word size, configured from this prompt, refuses
    and says to configure it afresh from the right one."""
    other = OTHER_PRESET.get(preset)
    if other is None:
        return
    output = run([cmake, '--preset', other], copy, env, f'configure {other} from the {preset} prompt',
                 fails=True)
    advice = f'cmake --fresh --preset {other}'
    if advice not in ' '.join(output.split()):
        raise Failed(f'configured from the wrong prompt, {other} does not say "{advice}"')
    shutil.rmtree(copy / 'build' / other)
    say(f'{other} from this prompt: refused, with the advice "{advice}"')


def outside_a_prompt(cmake, copy, preset):
    """Configured outside a developer prompt (no cl on the PATH, none of the
    prompt's variables), the preset says to open one before CMake looks for
    a compiler, and CMake's own "not a full path" never shows."""
    env = {'PATH': os.pathsep.join((str(Path(cmake).parent), '/bin')),
           'HOME': os.environ.get('HOME', '/'), 'LANG': 'C.UTF-8'}
    output = run([cmake, '--preset', preset], copy, env, 'configure outside a prompt', fails=True)
    said = ' '.join(output.split())
    for words in ('developer prompt', f'cmake --fresh --preset {preset}'):
        if words not in said:
            raise Failed(f'configured outside a developer prompt, {preset} does not say "{words}"')
    if 'not a full path' in said:
        raise Failed('configured outside a developer prompt, CMake still stops at its own compiler error')
    shutil.rmtree(copy / 'build' / preset)
    say(f'{preset} outside a prompt: refused, saying to open a developer prompt')


def without_python(cmake, ctest, copy, preset, env, work):
    """Configured where CMake finds no Python, CTest says that the end-to-end
    cases need Python 3.8 or later and how to point CMake at one."""
    build = work / 'without-python'
    run([cmake, '--preset', preset, '-B', str(build), '-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON'], copy, env,
        'configure, no Python found')
    output = run([ctest, '--test-dir', str(build), '--output-on-failure'], copy, env, 'test, no Python found',
                 fails=True)
    said = ' '.join(output.split())
    for words in ('Python 3.8 or later', ' -DPython3_EXECUTABLE='):
        if words not in said:
            raise Failed(f'without Python CTest does not say "{words}"')
    say('without Python: CTest names Python 3.8 and Python3_EXECUTABLE')


# vcpkg's triplet of the static C runtime, for each preset.
STATIC_TRIPLET = {'windows-x86': 'x86-windows-static', 'windows-x64': 'x64-windows-static'}


def make_googletest(folder, runtime, env):
    """A stand-in for an installed GoogleTest package (GTest_DIR) whose
    libraries were compiled for the C runtime that RUNTIME (MD or MT)
    names: the libraries are of C, which the prompt compiles (it has no C++
    library of the MSVC ABI), and the runtime is in their objects' linker
    directives, as in GoogleTest's own."""
    folder.mkdir(parents=True)
    (folder / 'fixture.c').write_text('int googletest_fixture(void) { return 0; }\n')
    run(['cl', '/nologo', '/c', f'/{runtime}', 'fixture.c', '/Fofixture.obj'], folder, env, f'compile /{runtime}')
    config = []
    for name in ('gtest', 'gtest_main'):
        run(['lib', '/nologo', f'/out:{name}.lib', 'fixture.obj'], folder, env, f'{name}.lib')
        config += [f'add_library(GTest::{name} STATIC IMPORTED)',
                   f'set_target_properties(GTest::{name} PROPERTIES IMPORTED_CONFIGURATIONS RELEASE',
                   f'  IMPORTED_LOCATION_RELEASE ${{CMAKE_CURRENT_LIST_DIR}}/{name}.lib)']
    (folder / 'GTestConfig.cmake').write_text('\n'.join(config) + '\n')
    return folder


def googletest_runtime(cmake, ctest, copy, preset, env, work):
    """A GoogleTest built for the DLL C runtime (/MD, as vcpkg's default
    triplets build it) is refused when the preset is configured, with the
    static-runtime triplet to use; one built for the static runtime (/MT)
    is taken, and the GoogleTest programs are registered."""
    triplet = STATIC_TRIPLET[preset]
    for runtime in ('MD', 'MT'):
        package = make_googletest(work / f'googletest-{runtime}', runtime, env)
        tree = work / f'with-googletest-{runtime}'
        output = run([cmake, '--preset', preset, '-B', str(tree), f'-DGTest_DIR={package}'], copy, env,
                     f'configure with a GoogleTest of /{runtime}', fails=runtime == 'MD')
        said = ' '.join(output.split())
        if runtime == 'MD':
            for words in ('DLL C runtime (/MD)', f'vcpkg install gtest:{triplet}'):
                if words not in said:
                    raise Failed(f'a GoogleTest of the DLL runtime is refused without saying "{words}"')
            say(f'a GoogleTest of /MD: refused, naming gtest:{triplet}')
            continue
        listed = run([ctest, '--test-dir', str(tree), '-N'], copy, env, 'list the tests')
        if f'{tree.name}.logic_tests' not in listed:
            raise Failed('with a GoogleTest of the static runtime the GoogleTest programs are not registered')
        say('a GoogleTest of /MT: taken, and the GoogleTest programs registered')


def tests_turned_off(cmake, ctest, copy, preset, env, build):
    """The tested tree configured again with the tests off lists no tests."""
    run([cmake, '--preset', preset, '-DTRIVOLAN_TESTS=OFF'], copy, env, 'configure again, tests off')
    output = run([ctest, '--test-dir', str(build), '-N'], copy, env, 'list the tests')
    found = re.search(r'^Total Tests: (\d+)$', output, re.MULTILINE)
    if not found or found.group(1) != '0':
        raise Failed(f'with the tests turned off CTest still lists {found.group(1) if found else "some"} tests')
    say('tests turned off: CTest lists none')


def traced(command, trace):
    """COMMAND under strace, which writes every program start of it and of
    its children to TRACE."""
    return ['strace', '-f', '--seccomp-bpf', '-q', '-s', '4096', '-e', 'trace=execve', '-e', 'signal=none',
            '-o', str(trace), *command]


def program_starts(trace):
    """(pid, life, program, argv) of each program start in the trace, in
    order: a process's life counts its ends ("+++ exited"), since the
    system gives a pid that has ended to a later process. strace writes a
    start that another process's interrupts as two lines,
    "execve(... <unfinished ...>" and "<... execve resumed>) = 0"."""
    started = []
    pending = {}
    lives = {}
    for line in trace.read_text(errors='replace').splitlines():
        ended = re.match(r'(\d+) +\+\+\+ (exited|killed|superseded)', line)
        if ended:
            lives[ended.group(1)] = lives.get(ended.group(1), 0) + 1
            continue
        call = re.match(r'(\d+) +execve\("([^"]*)", \[(.*?)\]', line)
        if call:
            pid, program, argv = call.groups()
            pending[pid] = (program, argv)
        else:
            resumed = re.match(r'(\d+) +<\.\.\. execve resumed>', line)
            if not resumed:
                continue
            pid = resumed.group(1)
        if line.endswith('<unfinished ...>'):
            continue
        program, argv = pending.pop(pid, ('', ''))
        if re.search(r'\) += 0$', line):
            started.append((pid, lives.get(pid, 0), program, argv))
    return started


def servers_started(starts):
    """How many X servers and Wine servers the traced run started, by the
    processes that ran each (a launcher's exec of the real server counts
    once); stopping a Wine server (-k) and waiting for one (-w) start
    none."""
    xservers = {(pid, life) for pid, life, program, _ in starts if os.path.basename(program) == 'Xvfb'}
    wineservers = {(pid, life) for pid, life, program, argv in starts
                   if os.path.basename(program).startswith('wineserver') and
                   not re.search(r'"(-k|-w|--kill|--wait)"', argv)}
    return len(xservers), len(wineservers)


# Wine's loader, as tools/lib/wine_run.sh --environment names it.
LOADERS = ('wine', 'wine64')
# The tested tree's Windows programs that every run of the cases starts.
EVERY_RUN_STARTS = ('trivolan.exe', 'probe.exe', 'failed_start.exe')


def unix_path(word):
    """A program's path as strace writes an argument: a Windows program that
    started another (the probe, trivolan.exe) names it on Wine's Z: drive,
    each backslash written twice."""
    if re.match(r'[Zz]:\\\\', word):
        return word[2:].replace('\\\\', '/')
    return word


def not_started_directly(starts, build):
    """The tested tree's Windows programs that were not started as on a
    Windows host, directly: a start is a process in which Wine's loader runs
    a program of the tree, and the loader must be the first program of that
    process, which the harness made, or for trivolan.exe the probe (not
    tools/lib/wine_run.sh, a shell or env before it); and the programs of
    EVERY_RUN_STARTS never started."""
    lives = {}
    for pid, life, program, argv in starts:
        lives.setdefault((pid, life), []).append((os.path.basename(program), argv))
    problems = set()
    seen = set()
    for ran in lives.values():
        for index, (program, argv) in enumerate(ran):
            words = [unix_path(word) for word in re.findall(r'"((?:[^"\\]|\\.)*)"', argv)]
            images = [word for word in words[1:] if word.lower().endswith('.exe') and word.startswith(f'{build}/')]
            if program in LOADERS and images:
                image = os.path.basename(images[0])
                seen.add(image)
                if index > 0:
                    problems.add(f'{image} was not started directly by Wine\'s loader: its process ran'
                                 f' {" then ".join(name for name, _ in ran[:index + 1])}')
                break
    problems.update(f'{image} was never started' for image in EVERY_RUN_STARTS if image not in seen)
    return sorted(problems)


def case_folders(build, cases):
    """What is wrong with the cases' logs: each case keeps them in a folder
    of its own, build/PRESET/windows-way/CASE/, as on a Windows host."""
    folder = build / 'windows-way'
    if not folder.is_dir():
        return [f'no case kept its logs in {folder}: did the cases run as on a Windows host'
                ' (TRIVOLAN_WINDOWS_HOST=1 in their environment)?']
    problems = []
    strays = sorted(entry.name for entry in folder.iterdir() if not entry.is_dir())
    if strays:
        problems.append(f'{folder} holds logs in no case\'s folder: {" ".join(strays)}')
    without = [case for case in cases if not any((folder / case).glob('*'))]
    if without:
        problems.append(f'cases that kept no logs in a folder of their own, {folder}/CASE/: {" ".join(without)}')
    return problems


def stop_sessions(source, build):
    """Ends a desktop that a stopped run left running."""
    for session in (build / 'tests' / 'sessions').glob('*/'):
        if (session / 'xvfb.pid').exists():
            subprocess.run([str(source / 'tools' / 'lib' / 'test_session.sh'), 'stop', str(session)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def preset_values(output, heading):
    """NAME -> VALUE of the block under HEADING in `cmake --preset`'s output."""
    values = {}
    block = re.search(rf'^{heading}:\n\n((?:  .*\n)*)', output, re.MULTILINE)
    for line in (block.group(1).splitlines() if block else []):
        found = re.match(r'\s+([^=:\s]+)(?::\w+)?="(.*)"$', line)
        if found:
            values[found.group(1)] = found.group(2)
    return values


def check_configuration(output, copy, bin_dir, build):
    problems = []
    variables = preset_values(output, 'Preset CMake variables')
    if not variables:
        problems.append('the configuration printed no preset variables')
    for heading, values in (('variable', variables),
                            ('environment variable', preset_values(output, 'Preset environment variables'))):
        for name, value in values.items():
            relative = value.replace(str(copy), '${sourceDir}')
            if name == 'CMAKE_TOOLCHAIN_FILE' or re.search(r'(^|[\s;="])/|\.cmake\b', relative):
                problems.append(f'the preset\'s {heading} {name}="{value}" names something of Linux')
    cache = (build / 'CMakeCache.txt').read_text() if (build / 'CMakeCache.txt').exists() else ''
    for variable, tool in (('CMAKE_C_COMPILER', 'cl'), ('CMAKE_CXX_COMPILER', 'cl'), ('CMAKE_RC_COMPILER', 'rc')):
        found = re.search(rf'^{variable}:[A-Z]+=(.*)$', cache, re.MULTILINE)
        if not found or found.group(1) != str(bin_dir / tool):
            problems.append(f'{variable} is {found.group(1) if found else "not in the cache"}, '
                            f'not the prompt\'s {bin_dir / tool}')
    return problems


def check_tests(output, preset, cases):
    problems = []
    results = dict(re.findall(r'Test +#\d+: (\S+) \.+\**\s*(\w+)', output))
    say(f'ctest ran {len(results)} tests: {" ".join(sorted(results))}')
    for case in cases:
        name = f'{preset}.windows.{case}'
        if results.get(name) != 'Passed':
            problems.append(f'{name}: {results.get(name, "not run")}')
    return problems


def enter_prompt(args, source, document, preset, work, desktop=None):
    """The developer prompt that PRESET's architecture names, in WORK: its
    architecture, folder of tools and environment; with DESKTOP its tests
    use that test session as the desktop."""
    architecture = preset_architecture(args.cmake, document, preset, work / f'architecture-{preset}')
    say(f'{preset}: CMake resolves its architecture to {architecture}; entering that prompt')
    made = {arch: (Path(sdk), args.sdk_header_defines) for arch, sdk in args.sdk}
    wine = {arch: (libraries, gl) for arch, libraries, gl in args.wine_sdk}
    prompt = work / f'prompt-{architecture}'
    if architecture in made:
        sdk, header_defines = made[architecture]
    elif architecture in wine:
        sdk = prompt / 'sdk'
        header_defines = make_sdk(args.cmake, source, sdk, architecture, args.llvm_version,
                                  args.wine_include, *wine[architecture])
    else:
        raise Failed(f'no stand-in prompt for the architecture {architecture}')
    bin_dir = make_prompt(prompt, architecture, args.llvm_version)
    host_file = prompt / 'windows-host.cmake'
    write_host_file(host_file, sdk, desktop)
    env = prompt_environment(bin_dir, host_file, architecture, args.wine_include, sdk, header_defines,
                             source / 'build' / 'wine-template')
    for name in ('PATH', 'INCLUDE', 'LIB', 'CL', 'LINK', 'CMAKE_TOOLCHAIN_FILE'):
        say(f'{name}={env[name]}')
    return architecture, bin_dir, env


def run_problems(output, trace, preset, cases, build, servers):
    """What is wrong with a traced `ctest --preset PRESET`: a case that did
    not pass, a program not started directly, a case without its own
    folder of logs, another number of X and Wine servers than SERVERS."""
    problems = check_tests(output, preset, cases)
    starts = program_starts(trace)
    xservers, wineservers = servers_started(starts)
    say(f'{preset}: the tests started {xservers} X servers and {wineservers} Wine servers')
    if (xservers, wineservers) != servers:
        problems.append(f'the tests started {xservers} X servers and {wineservers} Wine servers,'
                        f' not {servers[0]} and {servers[1]}: the one desktop of a Windows host')
    problems += not_started_directly(starts, build)
    problems += case_folders(build, cases)
    if not re.search(r'^100% tests passed', output, re.MULTILINE):
        problems.append(f'not every test of {preset} passed')
    return problems


# The cases of the runs at once: enough to overlap and to start each of the
# tree's programs; every case runs in each preset's own test already.
AT_ONCE_CASES = ('opens', 'menu', 'version_box', 'title', 'failed_start')


# The last Wine under which the two runs share a desktop here. Under
# Debian's Wine 10 the shared desktop's wineserver has spun at full speed in
# its own code from the start of the runs, and every case then waited on it
# until the test's timeout (docs/wine.md); each preset's own test still runs
# every case there.
LAST_WINE_SHARING_A_DESKTOP = 9


def at_once(args, source, work):
    """The test presets of ARGS.preset run at once, from their prompts, on
    one desktop that is there before them and after them (a test session of
    64-bit Windows, where 32-bit programs run as on 64-bit Windows), each
    with the cases of AT_ONCE_CASES: each run passes, and the desktop's lock
    made some case wait for another run's."""
    try:
        major = wine_major_version()
    except Failure as failure:
        raise Failed(str(failure))
    if major > LAST_WINE_SHARING_A_DESKTOP:
        raise Skipped(f'under Wine {major} the shared desktop\'s wineserver spins and the cases wait on it'
                      ' (docs/wine.md, one desktop for two runs)')
    cases = [case for case in args.case if case in AT_ONCE_CASES]
    if len(cases) != len(AT_ONCE_CASES):
        raise Failed(f'the cases {", ".join(sorted(set(AT_ONCE_CASES) - set(cases)))} are not registered')
    fresh_folder(work)
    copy = work / 'src'
    document = copy_sources(source, copy)
    desktop = work / 'desktop'
    prompts = {preset: enter_prompt(args, source, document, preset, work, desktop) for preset in args.preset}
    for preset, (_, _, env) in prompts.items():
        run([args.cmake, '--preset', preset], copy, env, f'configure {preset}')
        run([args.cmake, '--build', '--preset', preset], copy, env, f'build {preset}')
    # The desktop is a session's run whose command waits until it is ended:
    # this test ends it (SIGTERM) once the runs are done, and the run ends it
    # by itself when this test has gone first (killed at CTest's timeout, or
    # with CTest).
    session = str(source / 'tools' / 'lib' / 'test_session.sh')
    say(f'the desktop: {session} run {desktop} win64')
    held = subprocess.Popen([session, 'run', str(desktop), 'win64', '--', 'sh', '-c', 'echo ready && exec sleep infinity'],
                            cwd=copy, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    runs = {}
    try:
        if held.stdout.readline().strip() != 'ready':
            raise Failed(f'the desktop did not start (exit code {held.wait()})')
        for preset, (_, _, env) in prompts.items():
            trace = work / f'ctest-{preset}.strace'
            chosen = f'^{re.escape(preset)}\\.windows\\.({"|".join(cases)})$'
            command = traced([args.ctest, '--preset', preset, '-R', chosen,
                              '--output-junit', str(work / f'{preset}.xml')], trace)
            say(f'test {preset}, at once with the others: {" ".join(command)}')
            runs[preset] = (subprocess.Popen(command, cwd=copy, env=env, stdout=subprocess.PIPE,
                                             stderr=subprocess.STDOUT, text=True), trace)
        outputs = {preset: process.communicate()[0] for preset, (process, _) in runs.items()}
    finally:
        for process, _ in runs.values():
            if process.poll() is None:
                process.kill()
                process.wait()
        held.terminate()
        say(f'the desktop ended (exit code {held.wait()})')
    problems = []
    waited = 0
    for preset, output in outputs.items():
        print(output, end='', flush=True)
        problems += [f'{preset}: {problem}' for problem in
                     run_problems(output, runs[preset][1], preset, cases, copy / 'build' / preset, (0, 0))]
        report = work / f'{preset}.xml'
        said = report.read_text(errors='replace') if report.exists() else ''
        waited += len(re.findall(r'waiting for the desktop, which another run', said))
    say(f'cases that waited for the desktop while another run\'s case held it: {waited}')
    if not waited:
        problems.append('no case waited for the desktop: the runs did not overlap, and the lock was not shown')
    if problems:
        raise Failed('; '.join(problems))
    say(f'{" and ".join(args.preset)}: tested at once on one desktop, each case alone on it')


def main(argv):
    parser = argparse.ArgumentParser(prog='windows_presets_test.py', description=__doc__.split('\n\n')[0])
    parser.add_argument('--cmake', default='cmake')
    parser.add_argument('--ctest', default='ctest')
    parser.add_argument('--ninja', default='ninja')
    parser.add_argument('--source', required=True, type=Path)
    parser.add_argument('--work', required=True, type=Path)
    parser.add_argument('--preset', required=True, action='append')
    parser.add_argument('--at-once', action='store_true')
    parser.add_argument('--llvm-version', required=True)
    parser.add_argument('--wine-include', required=True)
    parser.add_argument('--sdk', nargs=2, action='append', default=[],
                        metavar=('ARCH', 'SDK_DIR'))
    # Given as --sdk-header-defines=TEXT, so that an empty one (Wine's headers
    # from 9 on need none) still reaches this script as an argument.
    parser.add_argument('--sdk-header-defines', default='', metavar='TEXT')
    parser.add_argument('--wine-sdk', nargs=3, action='append', default=[],
                        metavar=('ARCH', 'WINE_LIBRARIES', 'GL_HEADER'))
    parser.add_argument('--machine', choices=['i386', 'x86-64'])
    parser.add_argument('--same-as', type=Path)
    parser.add_argument('--same-resources-as', type=Path)
    parser.add_argument('--case', action='append', default=[], required=True)
    args = parser.parse_args(argv[1:])
    for arch, *_ in args.sdk + args.wine_sdk:
        if arch not in TRIPLES:
            parser.error(f'no prompt for the architecture {arch!r}: {", ".join(TRIPLES)}')
    if args.at_once != (len(args.preset) > 1):
        parser.error('--at-once takes two presets or more, and without it one alone is tested')
    if not args.at_once and args.machine is None:
        parser.error('--machine is needed for a preset tested alone')
    if not args.source.is_dir() or not (args.source / 'CMakePresets.json').is_file():
        parser.error(f'{args.source} holds no CMakePresets.json')

    if shutil.which('strace') is None:
        parser.error('no strace, with which the test counts the servers its tests start (tools/setup installs it)')
    for name in ('cmake', 'ctest', 'ninja'):
        found = shutil.which(getattr(args, name))
        if found is None:
            parser.error(f'no {getattr(args, name)}')
        setattr(args, name, str(Path(found).resolve()))
    source = args.source.resolve()
    work = args.work.resolve()
    for name in ('same_as', 'same_resources_as'):
        if getattr(args, name) is not None:
            setattr(args, name, getattr(args, name).resolve())
    if args.at_once:
        try:
            at_once(args, source, work)
        except Skipped as skipped:
            print(f'SKIPPED: {skipped}', flush=True)
            return SKIP_EXIT_CODE
        except Failed as failed:
            say(f'FAILED: {failed}')
            return 1
        return 0
    args.preset = args.preset[0]
    try:
        fresh_folder(work)
        copy = work / 'src'
        document = copy_sources(source, copy)
        architecture, bin_dir, env = enter_prompt(args, source, document, args.preset, work)

        build = copy / 'build' / args.preset
        wrong_prompt(args.cmake, copy, args.preset, env)
        outside_a_prompt(args.cmake, copy, args.preset)
        output = run([args.cmake, '--preset', args.preset], copy, env, 'configure')
        problems = check_configuration(output, copy, bin_dir, build)
        if problems:
            raise Failed('; '.join(problems))
        run([args.cmake, '--build', '--preset', args.preset], copy, env, 'build')
        program = build / 'trivolan.exe'
        if not program.is_file():
            raise Failed(f'no {program}')
        sys.path.insert(0, str(source / 'tools' / 'lib'))
        from pe import Image
        machine = Image(program).machine_name
        if machine != args.machine:
            raise Failed(f'{program} is for {machine}, not {args.machine}')
        say(f'{program} is for {machine}')
        if args.same_as:
            if program.read_bytes() != args.same_as.read_bytes():
                raise Failed(f'{program} differs from {args.same_as}')
            say(f'{program} is {args.same_as}, byte for byte')
        if args.same_resources_as:
            run([sys.executable, str(source / 'tools' / 'lib' / 'pe.py'), 'same-resources',
                 str(args.same_resources_as), str(program)], copy, env, 'resources')
        program_alone(args.cmake, args.ninja, copy, args.preset, env, bin_dir, work, program)
        without_python(args.cmake, args.ctest, copy, args.preset, env, work)
        googletest_runtime(args.cmake, args.ctest, copy, args.preset, env, work)
        # As on a Windows host: the cases on one desktop, one X server and one
        # Wine server for the whole run, which strace counts.
        trace = work / 'ctest.strace'
        try:
            output = run(traced([args.ctest, '--preset', args.preset], trace), copy, env, 'test', check=False)
        finally:
            stop_sessions(source, build)
        problems = run_problems(output, trace, args.preset, args.case, build, (1, 1))
        if problems:
            raise Failed('; '.join(problems))
        tests_turned_off(args.cmake, args.ctest, copy, args.preset, env, build)
    except Failed as failed:
        say(f'FAILED: {failed}')
        return 1
    say(f'{args.preset}: configured, built and tested through the {architecture} prompt')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
