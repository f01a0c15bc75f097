#!/usr/bin/env python3
"""Prints the text of a program's editable text objects, read through the accessibility bus.

Usage: atspi_text.py [--names] APPLICATION-NAME; with --names, the names of all its objects. Speaks the accessibility protocol over D-Bus directly,
so only python3-dbus is needed. Exits with status 1 when no such object is found."""
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
EDITABLE = "org.a11y.atspi.EditableText"


def accessibility_bus():
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = dbus.Interface(launcher, "org.a11y.Bus").GetAddress()
    return dbus.bus.BusConnection(str(address))


def children(bus, name, path):
    node = bus.get_object(name, path)
    return [(str(child_name), str(child_path))
            for child_name, child_path in dbus.Interface(node, ACCESSIBLE).GetChildren()]


def editable_texts(bus, name, path, depth=0):
    node = bus.get_object(name, path)
    if EDITABLE in dbus.Interface(node, ACCESSIBLE).GetInterfaces():
        yield str(dbus.Interface(node, TEXT).GetText(0, -1))
    if depth < 30:
        for child_name, child_path in children(bus, name, path):
            yield from editable_texts(bus, child_name, child_path, depth + 1)


def names(bus, name, path, depth=0):
    node = bus.get_object(name, path)
    properties = dbus.Interface(node, "org.freedesktop.DBus.Properties")
    yield str(properties.Get(ACCESSIBLE, "Name"))
    if depth < 30:
        for child_name, child_path in children(bus, name, path):
            yield from names(bus, child_name, child_path, depth + 1)


def main():
    wanted_names = sys.argv[1] == "--names"
    wanted = sys.argv[-1]
    bus = accessibility_bus()
    found = False
    for name, path in children(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"):
        application = bus.get_object(name, path)
        properties = dbus.Interface(application, "org.freedesktop.DBus.Properties")
        if str(properties.Get(ACCESSIBLE, "Name")) != wanted:
            continue
        for text in (names if wanted_names else editable_texts)(bus, name, path):
            found = True
            # One text per record, separated by NUL: the text itself may hold line breaks.
            sys.stdout.buffer.write(text.encode("utf-8") + b"\0")
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
