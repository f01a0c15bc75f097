#!/usr/bin/env python3
"""Prints where the caret of a program's editable text stands on the screen, read through the
accessibility bus: its offset, then the x, y, width and height of the character there.

Usage: atspi_caret.py [--at OFFSET] APPLICATION-NAME; with --at, the character at OFFSET instead
of the caret's. Exits with status 1 when the program has no editable text object."""
import sys

import dbus

from atspi_text import ACCESSIBLE, EDITABLE, TEXT, accessibility_bus, applications, children

# Extents in screen coordinates.
SCREEN = 0


def editable(bus, name, path, depth=0):
    node = bus.get_object(name, path)
    if EDITABLE in dbus.Interface(node, ACCESSIBLE).GetInterfaces():
        return node
    if depth < 30:
        for child_name, child_path in children(bus, name, path):
            found = editable(bus, child_name, child_path, depth + 1)
            if found is not None:
                return found
    return None


def main():
    bus = accessibility_bus()
    for name, path in applications(bus, sys.argv[-1]):
        node = editable(bus, name, path)
        if node is None:
            continue
        properties = dbus.Interface(node, "org.freedesktop.DBus.Properties")
        offset = int(properties.Get(TEXT, "CaretOffset"))
        if len(sys.argv) > 3 and sys.argv[1] == "--at":
            offset = int(sys.argv[2])
        x, y, width, height = dbus.Interface(node, TEXT).GetCharacterExtents(offset, SCREEN)
        print(offset, int(x), int(y), int(width), int(height))
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
