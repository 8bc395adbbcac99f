"""Pictures of the screen as the probe takes them: their colours, their
pixels, and PNG files of them."""
import zlib
from pathlib import Path

GREY = (204, 204, 204)
YELLOW = (255, 255, 0)

# The channel levels of the colours the checks look for. A screen with fewer
# bits a channel cannot show them: it shows the value nearest to each, and
# that value reads as the level (204 grey shows as 206, 202, 206 on a 16-bit
# screen, and reads as 204, 204, 204).
LEVELS = sorted(set(GREY + YELLOW))


def channel_reading(bits):
    """The 8-bit reading of each 8-bit value GDI gives for a channel that the
    screen keeps in the given bits (GDI widens a channel keeping its top
    bits), as a table for bytes.translate."""
    top = (1 << bits) - 1
    nearest = {round(level * top / 255): level for level in LEVELS}
    return bytes(nearest.get(value >> (8 - bits), round((value >> (8 - bits)) * 255 / top))
                 for value in range(256))


# How the pixels of a screen of so many bits a pixel read: 16-bit screens
# keep five bits of red, six of green and five of blue.
READINGS = {16: (channel_reading(5), channel_reading(6), channel_reading(5))}


class Picture:
    """RGB pixels, three bytes each, row by row from the top."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_screen(cls, width, height, bits, rgb):
        """The pixels GDI gave of a screen of so many bits a pixel, each
        channel read as the level it shows."""
        reading = READINGS.get(bits)
        if reading:
            rgb = bytearray(rgb)
            for channel in range(3):
                rgb[channel::3] = bytes(rgb[channel::3]).translate(reading[channel])
            rgb = bytes(rgb)
        return cls(width, height, rgb)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def count(self, colour):
        total, at = 0, 0
        pixel = bytes(colour)
        while (at := self.rgb.find(pixel, at)) >= 0:
            if at % 3 == 0:
                total += 1
            at += 1
        return total


def write_png(picture, path):
    """The picture as a PNG file (8-bit RGB, no filter), by the standard
    library alone."""
    def chunk(kind, data):
        return (len(data).to_bytes(4, 'big') + kind + data +
                zlib.crc32(kind + data).to_bytes(4, 'big'))
    stride = 3 * picture.width
    rows = b''.join(b'\0' + picture.rgb[row * stride:(row + 1) * stride]
                    for row in range(picture.height))
    header = (picture.width.to_bytes(4, 'big') + picture.height.to_bytes(4, 'big') +
              bytes([8, 2, 0, 0, 0]))
    Path(path).write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                           chunk(b'IDAT', zlib.compress(rows, 6)) + chunk(b'IEND', b''))
