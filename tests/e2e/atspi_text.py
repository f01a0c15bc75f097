#!/usr/bin/env python3
"""Prints the text of a program's editable text objects, read through the accessibility bus.

Usage: atspi_text.py [--names | --find NAME] APPLICATION-NAME; with --names, the names of all its
objects; with --find, the bus name and path of its first object named NAME, for name_of() to read
again later. Speaks the accessibility protocol over D-Bus directly, so only python3-dbus is needed.
Exits with status 1 when no such object is found."""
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


def name_of(bus, name, path):
    properties = dbus.Interface(bus.get_object(name, path), "org.freedesktop.DBus.Properties")
    return str(properties.Get(ACCESSIBLE, "Name"))


def named_objects(bus, name, path, depth=0):
    """Every object under path with its name, as (name, bus name, path)."""
    yield name_of(bus, name, path), name, path
    if depth < 30:
        for child_name, child_path in children(bus, name, path):
            yield from named_objects(bus, child_name, child_path, depth + 1)


def applications(bus, wanted):
    """The bus name and path of each application called wanted."""
    for name, path in children(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"):
        if name_of(bus, name, path) == wanted:
            yield name, path


def main():
    mode = sys.argv[1] if len(sys.argv) > 2 else ""
    wanted = sys.argv[-1]
    bus = accessibility_bus()
    found = False
    for name, path in applications(bus, wanted):
        if mode == "--find":
            for object_name, bus_name, object_path in named_objects(bus, name, path):
                if object_name == sys.argv[2]:
                    print(bus_name, object_path)
                    return 0
            continue
        if mode == "--names":
            records = (object_name for object_name, _, _ in named_objects(bus, name, path))
        else:
            records = editable_texts(bus, name, path)
        for text in records:
            found = True
            # One text per record, separated by NUL: the text itself may hold line breaks.
            sys.stdout.buffer.write(text.encode("utf-8") + b"\0")
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
