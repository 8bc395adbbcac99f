#!/usr/bin/env python3
"""Reads the parts of a Windows executable that the checks look at: its
headers, sections, imports and resources. Knows PE32 and PE32+.

    pe.py machine EXE                the processor it is built for: i386, x86-64 (or the number)
    pe.py imports EXE                one line per DLL: its name, then the functions imported from it
    pe.py resources EXE              one line per resource: type, name, language, size, sha256
    pe.py same-resources EXE EXE     exit 1 unless both hold exactly the same resources
"""
import hashlib
import os
import struct
import sys

MACHINES = {0x14c: 'i386', 0x8664: 'x86-64'}
DLL_CHARACTERISTICS = {
    0x0020: 'HIGH_ENTROPY_VA', 0x0040: 'DYNAMIC_BASE', 0x0100: 'NX_COMPAT',
    0x8000: 'TERMINAL_SERVER_AWARE',
}
SECTION_EXECUTE, SECTION_WRITE = 0x20000000, 0x80000000


class Image:
    def __init__(self, path):
        with open(path, 'rb') as file:
            self.data = data = file.read()
        if data[:2] != b'MZ':
            raise ValueError(f'{path}: not an executable')
        pe = struct.unpack_from('<I', data, 0x3c)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError(f'{path}: no PE header')
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from('<HHIIIHH', data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from('<H', data, optional)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from('<HH', data, optional + 68)
        directories = optional + (96 if self.magic == 0x10b else 112)
        count = struct.unpack_from('<I', data, directories - 4)[0]
        self.directories = [struct.unpack_from('<II', data, directories + 8 * i) for i in range(count)]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b'\0').decode('ascii', 'replace')
            virtual_size, rva, raw_size, raw_at = struct.unpack_from('<IIII', data, at + 8)
            flags = struct.unpack_from('<I', data, at + 36)[0]
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_at, raw_size, flags))

    @property
    def kind(self):
        return {0x10b: 'PE32', 0x20b: 'PE32+'}.get(self.magic, hex(self.magic))

    @property
    def machine_name(self):
        return MACHINES.get(self.machine, hex(self.machine))

    @property
    def dll_flags(self):
        return [name for bit, name in DLL_CHARACTERISTICS.items() if self.dll_characteristics & bit]

    def writable_and_executable(self):
        return [s[0] for s in self.sections if s[5] & SECTION_EXECUTE and s[5] & SECTION_WRITE]

    def offset(self, rva):
        for _, start, size, raw_at, raw_size, _ in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise ValueError(f'RVA {rva:#x} has no file data')
                return raw_at + rva - start
        raise ValueError(f'RVA {rva:#x} lies in no section')

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b'\0', at)].decode('ascii')

    def imports(self):
        return [dll for dll, _ in self.imported_functions()]

    def imported_functions(self):
        """[(DLL, [function names, '#N' for one imported by ordinal N])], in the image's order."""
        rva, size = self.directories[1] if len(self.directories) > 1 else (0, 0)
        entry, by_ordinal = (4, 1 << 31) if self.magic == 0x10b else (8, 1 << 63)
        table = []
        at = self.offset(rva) if size else None
        while at is not None:
            lookup, _, _, name, thunks = struct.unpack_from('<IIIII', self.data, at)
            if not any((lookup, name, thunks)):
                break
            functions = []
            thunk = self.offset(lookup or thunks)
            while True:
                value = int.from_bytes(self.data[thunk:thunk + entry], 'little')
                if not value:
                    break
                # A name entry: a two-byte hint, then the name.
                functions.append(f'#{value & 0xffff}' if value & by_ordinal else self.c_string(value + 2))
                thunk += entry
            table.append((self.c_string(name), functions))
            at += 20
        return table

    def resources(self):
        """{(type, name, language): bytes}; numbers as ints, names as text."""
        rva, size = self.directories[2] if len(self.directories) > 2 else (0, 0)
        if not size:
            return {}
        base = self.offset(rva)
        found = {}

        def label(entry_name):
            if entry_name & 0x80000000:
                at = base + (entry_name & 0x7fffffff)
                length = struct.unpack_from('<H', self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
            return entry_name

        def walk(offset, path):
            named, numbered = struct.unpack_from('<HH', self.data, base + offset + 12)
            for i in range(named + numbered):
                entry_name, target = struct.unpack_from('<II', self.data, base + offset + 16 + 8 * i)
                key = path + (label(entry_name),)
                if target & 0x80000000:
                    walk(target & 0x7fffffff, key)
                else:
                    data_rva, data_size = struct.unpack_from('<II', self.data, base + target)
                    at = self.offset(data_rva)
                    found[key] = self.data[at:at + data_size]

        walk(0, ())
        return found


def resource_lines(image):
    return [f'{kind} {name} {language} {len(data)} {hashlib.sha256(data).hexdigest()[:16]}'
            for (kind, name, language), data in sorted(image.resources().items(), key=str)]


USAGE = 'usage: pe.py machine EXE | imports EXE | resources EXE | same-resources EXE EXE'
ARGUMENTS = {'machine': 1, 'imports': 1, 'resources': 1, 'same-resources': 2}


def refusal(argv):
    """Why ARGV is no command of this tool, or None when it is one."""
    if len(argv) < 2 or argv[1] not in ARGUMENTS:
        return 'no such command' + (f': {argv[1]}' if len(argv) > 1 else '')
    if len(argv) != 2 + ARGUMENTS[argv[1]]:
        return f'{argv[1]} takes {ARGUMENTS[argv[1]]} executable(s)'
    for path in argv[2:]:
        if not path or not os.path.isfile(path):
            return f'no such executable: {path!r}'
    return None


def main(argv):
    refused = refusal(argv)
    if refused:
        print(f'pe.py: {refused}', __doc__.strip(), USAGE, sep='\n', file=sys.stderr)
        return 2
    try:
        return command(argv)
    except ValueError as error:
        print(f'pe.py: {error}', file=sys.stderr)
    except struct.error as error:
        # A file too short for the headers it names.
        print(f'pe.py: {" ".join(argv[2:])}: cut short: {error}', file=sys.stderr)
    return 1


def command(argv):
    if argv[1] == 'machine':
        print(Image(argv[2]).machine_name)
        return 0
    if argv[1] == 'imports':
        for dll, functions in Image(argv[2]).imported_functions():
            print(dll, *functions)
        return 0
    if argv[1] == 'resources':
        print('\n'.join(resource_lines(Image(argv[2]))))
        return 0
    if argv[1] == 'same-resources':
        first, second = Image(argv[2]).resources(), Image(argv[3]).resources()
        differ = sorted({key for key in first.keys() | second.keys()
                         if first.get(key) != second.get(key)}, key=str)
        for key in differ:
            print(f'resource {key}: {len(first.get(key, b""))} bytes in {argv[2]}, '
                  f'{len(second.get(key, b""))} in {argv[3]}' +
                  ('' if key in first and key in second else ' (missing in one)'))
        if not first:
            print(f'{argv[2]} holds no resources')
            return 1
        if not differ:
            print(f'same {len(first)} resources, byte for byte')
        return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
