#!/usr/bin/env python3
"""Reads the Xvfb screen file (XWD, 32 bits per pixel): finds the toolbar, or saves a PNG picture."""
import struct
import sys
import zlib

PANEL_HEIGHT = 29


class Screen:
    def __init__(self, path):
        with open(path, "rb") as source:
            self.data = source.read()
        header = struct.unpack(">25I", self.data[:100])
        header_size, self.width, self.height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, self.bytes_per_line = header[7], header[11], header[12]
        if bits_per_pixel != 32:
            raise ValueError(f"{path}: {bits_per_pixel} bits per pixel, only 32 is read")
        self.offset = header_size + header[19] * 12
        # Red, green and blue byte positions inside each 4-byte pixel.
        self.order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)

    def pixel(self, x, y):
        start = self.offset + y * self.bytes_per_line + 4 * x
        return tuple(self.data[start + position] for position in self.order)

    def rgb_rows(self):
        for y in range(self.height):
            start = self.offset + y * self.bytes_per_line
            line = self.data[start: start + self.width * 4]
            row = bytearray(self.width * 3)
            for channel, position in enumerate(self.order):
                row[channel::3] = line[position::4]
            yield bytes(row)


def panel_top(screen, left, top, width, height):
    """The toolbar panel's top: 29 rows above the document area, the first tall run of one colour."""
    x = left + width - 10
    run_needed = 50
    for y in range(top + 1, top + height - run_needed):
        colour = screen.pixel(x, y)
        if screen.pixel(x, y - 1) == colour:
            continue
        if all(screen.pixel(x, y + k) == colour for k in range(run_needed)):
            candidate = y - PANEL_HEIGHT
            # The sunken bevel across the panel's top is darker than the menu bar above it.
            if candidate > top and sum(screen.pixel(x, candidate)) < sum(screen.pixel(x, candidate - 1)):
                return candidate - top
            return None
    return None


def write_png(path, screen):
    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    raw = b"".join(b"\0" + row for row in screen.rgb_rows())
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", screen.width, screen.height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        write_png(argv[3], Screen(argv[2]))
        return 0
    if len(argv) == 7 and argv[1] == "panel-top":
        found = panel_top(Screen(argv[2]), *(int(value) for value in argv[3:7]))
        if found is None:
            return 1
        print(found)
        return 0
    print("usage: screen.py png SCREEN OUT.png | panel-top SCREEN LEFT TOP WIDTH HEIGHT",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
