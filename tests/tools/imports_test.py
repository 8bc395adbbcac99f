#!/usr/bin/env python3
"""Checks the executable check's rule for imports over a table of import
tables, and that pe.py reads a built program's imports as objdump does.

    imports_test.py EXE i386|x86-64
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'tools' / 'lib'))
import check_executable as check  # noqa: E402
import pe  # noqa: E402

FIVE = [('KERNEL32.dll', ['GetModuleHandleA']), ('USER32.dll', ['CreateWindowExA']),
        ('GDI32.dll', ['SwapBuffers']), ('OPENGL32.DLL', ['glBegin']), ('msvcrt.dll', ['exit'])]
HELPERS = {'NTDLL.DLL': {'_alldiv', '_allmul'}}

# (what, import table, allowances, a piece of each failure expected)
CASES = [
    ('the five DLLs alone', FIVE, {}, []),
    ('the five in lower case', [(dll.lower(), names) for dll, names in FIVE], {}, []),
    ('an allowed function', FIVE + [('ntdll.dll', ['_alldiv'])], HELPERS, []),
    ('all the allowed functions', FIVE + [('ntdll.dll', ['_allmul', '_alldiv'])], HELPERS, []),
    ('an allowed DLL not imported', FIVE, HELPERS, []),
    ('a function not allowed', FIVE + [('ntdll.dll', ['_alldiv', 'RtlAllocateHeap'])], HELPERS,
     ['from ntdll.dll RtlAllocateHeap;']),
    ('an ordinal from the allowed DLL', FIVE + [('ntdll.dll', ['#12'])], HELPERS, ['from ntdll.dll #12;']),
    ('ntdll.dll without an allowance', FIVE + [('ntdll.dll', ['_alldiv'])], {}, ['NTDLL.DLL OPENGL32.DLL']),
    ('another DLL beside an allowed one', FIVE + [('VCRUNTIME140.dll', ['memset'])], HELPERS,
     ['VCRUNTIME140.DLL; expected']),
    ('one of the five missing', FIVE[:4], HELPERS, ['KERNEL32.DLL OPENGL32.DLL USER32.DLL; expected']),
]

# (argument, what it allows, or None when it must be refused)
ARGUMENTS = [
    ('ntdll.dll:_alldiv,_allmul', ('NTDLL.DLL', {'_alldiv', '_allmul'})),
    ('ntdll.dll:_alldiv,', ('NTDLL.DLL', {'_alldiv'})),
    ('ntdll.dll', None),
    ('ntdll.dll:', None),
    (':_alldiv', None),
    ('msvcrt.dll:_alldiv', None),
]


def objdump_imports(exe, machine):
    """{DLL in lower case: sorted function names} as objdump prints them,
    '#N' for one imported by ordinal. Older binutils print a row as
    'VMA  HINT-OR-ORDINAL  NAME' ('<none>' for the name of an ordinal), 2.42
    and later as 'VMA  ORDINAL  HINT  NAME' ('<none>' for the ordinal of a
    name); each table's header says which."""
    dump = subprocess.run([check.OBJDUMP[machine], '-p', str(exe)], check=True, capture_output=True,
                          text=True).stdout
    found, dll, with_ordinals = {}, None, False
    for line in dump.splitlines():
        fields = line.split()
        if 'DLL Name:' in line:
            dll = fields[-1].lower()
            found[dll] = []
        elif dll and fields[:1] == ['vma:']:
            with_ordinals = 'Ordinal' in fields
        elif dll and line.startswith('\t') and with_ordinals and len(fields) >= 4:
            found[dll].append(fields[3] if fields[1] == '<none>' else f'#{fields[1]}')
        elif dll and line.startswith('\t') and not with_ordinals and len(fields) >= 3 and fields[1].isdigit():
            found[dll].append(f'#{fields[1]}' if fields[2] == '<none>' else fields[2])
        elif not line.strip():
            dll = None
    return {name: sorted(functions) for name, functions in found.items()}


def main():
    exe, machine = Path(sys.argv[1]), sys.argv[2]
    wrong = []
    for what, table, allowed, expected in CASES:
        failures = check.import_failures(table, allowed)
        if len(failures) != len(expected) or any(e not in f for e, f in zip(expected, failures)):
            wrong.append(f'{what}: expected failures with {expected}, got {failures}')
    for argument, allows in ARGUMENTS:
        try:
            got = check.allowance(argument)
        except check.argparse.ArgumentTypeError:
            got = None
        if got != allows:
            wrong.append(f'--allow-import {argument}: expected {allows}, got {got}')

    read = {dll.lower(): sorted(functions) for dll, functions in pe.Image(exe).imported_functions()}
    dumped = objdump_imports(exe, machine)
    if read != dumped:
        wrong.append(f'pe.py reads the imports of {exe} as {read}; objdump as {dumped}')

    for line in wrong:
        print(f'imports_test: {line}')
    if wrong:
        return 1
    print(f'imports_test: {len(CASES)} import tables and {len(ARGUMENTS)} arguments judged as expected; '
          f'pe.py and objdump agree on the {sum(map(len, read.values()))} functions {exe.name} '
          f'imports from {len(read)} DLLs')
    return 0


if __name__ == '__main__':
    sys.exit(main())
