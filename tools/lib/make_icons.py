#!/usr/bin/env python3
"""Builds the program's .ico files from the text pictures beside them.

Each picture is a square of '#' (black) and '.' (white). Every image is
stored with 4 bits per pixel and the 16-colour standard palette, and its
transparency mask is all zero, so every pixel is opaque.

    make_icons.py [--check] SOURCE_DIR OUTPUT_DIR

With --check nothing is written: it fails if an icon in OUTPUT_DIR differs
from what its pictures make.
"""
import struct
import sys
from pathlib import Path

# The 16-colour standard palette, as (red, green, blue) triples; image_data
# writes each as the (blue, green, red, reserved) quad of a bitmap's colour table.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, WHITE = 0, 15
PIXEL = {'#': BLACK, '.': WHITE}

# Which pictures make which icon group, largest first.
ICONS = {
    'app.ico': ['app-32.txt', 'app-16.txt'],
    'small.ico': ['small-16.txt'],
}


def read_picture(path):
    rows = [line.rstrip('\n') for line in path.read_text().splitlines() if line.strip()]
    size = len(rows)
    if size not in (16, 32) or any(len(row) != size for row in rows):
        raise SystemExit(f'{path}: a picture must be a 16x16 or 32x32 square')
    if any(ch not in PIXEL for row in rows for ch in row):
        raise SystemExit(f"{path}: only '#' and '.' may be used")
    return rows


def row_bytes(bits_per_pixel, width):
    return (bits_per_pixel * width + 31) // 32 * 4


def image_data(rows):
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    colour = bytearray()
    for row in reversed(rows):  # device-independent bitmaps run bottom-up
        line = bytearray(row_bytes(4, size))
        for x, ch in enumerate(row):
            line[x // 2] |= PIXEL[ch] << (4 if x % 2 == 0 else 0)
        colour += line
    mask = bytes(row_bytes(1, size) * size)
    return header + palette + bytes(colour) + mask


def icon_file(pictures):
    images = [image_data(rows) for rows in pictures]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for rows, data in zip(pictures, images):
        size = len(rows)
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return directory + entries + b''.join(images)


def main():
    arguments = sys.argv[1:]
    checking = arguments[:1] == ['--check']
    if checking:
        arguments = arguments[1:]
    refused = None
    if len(arguments) != 2:
        refused = 'a source and an output folder are needed'
    elif not all(arguments):
        refused = 'a folder must not be empty'
    elif not Path(arguments[0]).is_dir():
        refused = f'no such folder: {arguments[0]}'
    elif checking and not Path(arguments[1]).is_dir():
        refused = f'no such folder: {arguments[1]}'
    if refused:
        print(f'make_icons.py: {refused}', __doc__.strip(),
              'usage: make_icons.py [--check] SOURCE_DIR OUTPUT_DIR', sep='\n', file=sys.stderr)
        sys.exit(2)
    source, output = Path(arguments[0]), Path(arguments[1])
    stale = []
    for name, pictures in ICONS.items():
        made = icon_file([read_picture(source / p) for p in pictures])
        if checking:
            if not (output / name).is_file() or (output / name).read_bytes() != made:
                stale.append(name)
        else:
            output.mkdir(parents=True, exist_ok=True)
            (output / name).write_bytes(made)
    if stale:
        raise SystemExit(f'{", ".join(stale)} differ from their pictures: run tools/lib/make_icons.py')
    if checking:
        print(f'{len(ICONS)} icons match their pictures')


if __name__ == '__main__':
    main()
