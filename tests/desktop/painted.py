#!/usr/bin/env python3
"""Whether a window's rectangle on the Xvfb screen shows a painted box: mostly its light face,
with some dark pixels of its text, not the black of a window nothing was painted into."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from screen import Screen  # noqa: E402


def brightness(pixel):
    return sum(pixel) / 3


def main(argv):
    if len(argv) != 6:
        print("usage: painted.py SCREEN LEFT TOP WIDTH HEIGHT", file=sys.stderr)
        return 2
    screen = Screen(argv[1])
    left, top, width, height = (int(value) for value in argv[2:6])
    right, bottom = min(left + width, screen.width), min(top + height, screen.height)
    left, top = max(left, 0), max(top, 0)
    light = dark = total = 0
    for y in range(top, bottom):
        for x in range(left, right):
            level = brightness(screen.pixel(x, y))
            total += 1
            if level >= 160:
                light += 1
            elif level < 96:
                dark += 1
    if total == 0:
        print(f"the rectangle {width}x{height}+{left}+{top} is off the screen")
        return 1
    # A painted box is at least half face; its text and icon make some dark pixels, more than
    # a few dozen, and far from all of them.
    painted = light >= total // 2 and 50 <= dark < total // 2
    print(f"{light} light and {dark} dark of {total} pixels in {width}x{height}+{left}+{top}")
    return 0 if painted else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
