#!/usr/bin/env python3
"""Activates an object of a program through the accessibility bus, as a screen reader would.

Usage: atspi_action.py APPLICATION-NAME PATH...; each PATH element names an object below the one
before it (a menu, then its item: "File" "Exit"), searched depth first. Performs the last one's
first action. Exits with status 1 when no such object is found."""
import os
import sys

import dbus

# The bus and the names are read as the X tests read them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from atspi_text import ACCESSIBLE, accessibility_bus, name_of  # noqa: E402

ACTION = "org.a11y.atspi.Action"


def find(bus, name, path, wanted, depth=0):
    """The first object below (name, path) named wanted, depth first."""
    node = dbus.Interface(bus.get_object(name, path), ACCESSIBLE)
    for child_name, child_path in node.GetChildren():
        child = (str(child_name), str(child_path))
        if name_of(bus, *child) == wanted:
            return child
        if depth < 30:
            found = find(bus, *child, wanted, depth + 1)
            if found:
                return found
    return None


def main():
    wanted_application, steps = sys.argv[1], sys.argv[2:]
    bus = accessibility_bus()
    root = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    for application in dbus.Interface(bus.get_object(*root), ACCESSIBLE).GetChildren():
        current = (str(application[0]), str(application[1]))
        if name_of(bus, *current) != wanted_application:
            continue
        for step in steps:
            current = find(bus, *current, step)
            if current is None:
                break
        if current is not None:
            dbus.Interface(bus.get_object(*current), ACTION).DoAction(0)
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
