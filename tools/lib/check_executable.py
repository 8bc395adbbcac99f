#!/usr/bin/env python3
"""Checks what a Windows user gets from one build: the kind of image, that it
needs no DLL beyond those every Windows has, its size and hardening, that its
code does no x87 arithmetic, and that a clean build of the same sources in
another folder gives the same bytes.

    check_executable.py EXE --machine i386|x86-64 --max-size BYTES [--flag NAME]...
                        [--allow-import DLL:FUNCTION,...]... --rebuild SOURCE_DIR TOOLCHAIN_FILE

--allow-import lets the program import from one more DLL, and from that DLL
only the functions named: a C runtime that lacks helpers the compiler calls
may take them from elsewhere, and nothing else with them.
"""
import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pe  # noqa: E402

IMPORTS = ['GDI32.DLL', 'KERNEL32.DLL', 'MSVCRT.DLL', 'OPENGL32.DLL', 'USER32.DLL']
FLAGS = ['DYNAMIC_BASE', 'NX_COMPAT', 'TERMINAL_SERVER_AWARE']
OBJDUMP = {'i386': 'i686-w64-mingw32-objdump', 'x86-64': 'x86_64-w64-mingw32-objdump'}
# x87 instructions whose result can be rounded to the unit's 80-bit precision.
# Loads, stores, exact integer conversions, exchanges and the exact remainder
# (fprem, as a C library's fmod uses it) do not change what a double holds.
X87_ARITHMETIC = re.compile(
    r'^(f(i?(add|sub|subr|mul|div|divr))p?|fsqrt|fscale|frndint|fsin|fcos|fsincos|fptan|fpatan|'
    r'f2xm1|fyl2x|fyl2xp1)[slqt]?$')


def x87_arithmetic(exe, machine):
    listing = subprocess.run([OBJDUMP[machine], '-d', '--no-show-raw-insn', str(exe)],
                             check=True, capture_output=True, text=True).stdout
    found, read = [], 0
    for line in listing.splitlines():
        parts = line.split('\t')
        if len(parts) >= 2 and parts[0].strip().endswith(':'):
            mnemonic = parts[1].split()[0] if parts[1].split() else ''
            read += 1
            if X87_ARITHMETIC.match(mnemonic):
                found.append(f'{parts[0].strip()} {parts[1].strip()}')
    if read == 0:
        # A listing in a form this does not read would otherwise pass as clean.
        sys.exit(f'check_executable.py: no instructions read from {OBJDUMP[machine]} -d of {exe}')
    return found


def allowance(text):
    """'ntdll.dll:_alldiv,_allmul' as ('NTDLL.DLL', {'_alldiv', '_allmul'})."""
    dll, _, functions = text.partition(':')
    names = {name for name in functions.split(',') if name}
    if not dll or not names:
        raise argparse.ArgumentTypeError(f'{text!r} is not DLL:FUNCTION,...')
    if dll.upper() in IMPORTS:
        raise argparse.ArgumentTypeError(f'{dll} is one of the DLLs every Windows has')
    return dll.upper(), names


def positive(text):
    """A count of bytes: a whole number above zero."""
    if not text.isdigit() or int(text) == 0:
        raise argparse.ArgumentTypeError(f'{text!r} is not a whole number above zero')
    return int(text)


def import_failures(table, allowed):
    """What is wrong with the imports TABLE ([(DLL, [function])]) when the
    program must import from each of the DLLs every Windows has and may import
    from the DLLs of ALLOWED ({DLL: {function}}) those functions alone."""
    dlls = sorted(dll.upper() for dll, _ in table)
    failures = []
    if [dll for dll in dlls if dll not in allowed] != IMPORTS:
        failures.append(f'imports {" ".join(dlls)}; expected {" ".join(IMPORTS)}' +
                        ''.join(f' and perhaps {dll}' for dll in sorted(allowed)))
    for dll, functions in table:
        others = [name for name in functions if name not in allowed.get(dll.upper(), ())]
        if dll.upper() in allowed and others:
            failures.append(f'imports from {dll} {" ".join(others)}; from it only '
                            f'{" ".join(sorted(allowed[dll.upper()]))} may be imported')
    return failures


def rebuild(source, toolchain):
    folder = Path(tempfile.mkdtemp(prefix='trivolan-again.'))
    try:
        for command in (['cmake', '-S', source, '-B', str(folder), '-G', 'Ninja',
                         '-DCMAKE_BUILD_TYPE=MinSizeRel', '-DTRIVOLAN_TESTS=OFF',
                         f'-DCMAKE_TOOLCHAIN_FILE={toolchain}'],
                        ['cmake', '--build', str(folder), '--target', 'trivolan']):
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                sys.exit(f'check_executable.py: {" ".join(command)} failed:\n{result.stdout}{result.stderr}')
        return (folder / 'trivolan.exe').read_bytes()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('exe', type=Path)
    parser.add_argument('--machine', required=True, choices=sorted(OBJDUMP))
    parser.add_argument('--max-size', type=positive, required=True)
    parser.add_argument('--flag', action='append', default=[])
    parser.add_argument('--allow-import', type=allowance, action='append', default=[])
    parser.add_argument('--rebuild', nargs=2, metavar=('SOURCE_DIR', 'TOOLCHAIN_FILE'))
    args = parser.parse_args()
    if not args.exe.name or not args.exe.is_file():
        parser.error(f'no such executable: {str(args.exe)!r}')
    if args.rebuild:
        source, toolchain = args.rebuild
        if not source or not Path(source, 'CMakeLists.txt').is_file():
            parser.error(f'no CMake project to rebuild in {source!r}')
        if not toolchain or not Path(toolchain).is_file():
            parser.error(f'no such toolchain file: {toolchain!r}')

    image = pe.Image(args.exe)
    failures = []
    expected_kind = 'PE32' if args.machine == 'i386' else 'PE32+'
    if image.kind != expected_kind:
        failures.append(f'a {image.kind} image, not {expected_kind}')
    if image.machine_name != args.machine:
        failures.append(f'built for {image.machine_name}, not {args.machine}')
    if image.subsystem != 2:
        failures.append(f'subsystem {image.subsystem}, not a Windows GUI program (2)')
    allowed = {}
    for dll, names in args.allow_import:
        allowed.setdefault(dll, set()).update(names)
    table = image.imported_functions()
    failures += import_failures(table, allowed)
    size = len(image.data)
    if size > args.max_size:
        failures.append(f'{size} bytes, more than {args.max_size}')
    missing = [flag for flag in FLAGS + args.flag if flag not in image.dll_flags]
    if missing:
        failures.append(f'DllCharacteristics lack {" ".join(missing)}')
    both = image.writable_and_executable()
    if both:
        failures.append(f'sections both writable and executable: {" ".join(both)}')
    x87 = x87_arithmetic(args.exe, args.machine)
    if x87:
        failures.append(f'{len(x87)} x87 arithmetic instructions, the first: {x87[0]}')
    if args.rebuild and rebuild(*args.rebuild) != image.data:
        failures.append('a second clean build in another folder gives other bytes')

    for failure in failures:
        print(f'check_executable.py: {args.exe}: {failure}')
    if failures:
        return 1
    extra = ''.join(f', from {dll} {" ".join(functions)}'
                    for dll, functions in table if dll.upper() in allowed)
    print(f'check_executable.py: {image.kind} GUI for {image.machine_name}, {size} bytes '
          f'(at most {args.max_size}), {" ".join(image.dll_flags)}, no writable code, '
          f'no x87 arithmetic, imports {" ".join(sorted(dll.upper() for dll, _ in table))}'
          f'{extra}' + (', rebuilt byte for byte' if args.rebuild else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
