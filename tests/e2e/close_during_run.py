#!/usr/bin/env python3
"""Presses a window's close box once a Cypher run is under way, as the status panel read through
the accessibility bus shows it: "Computing .. P of L characters". Reading and pressing happen in
this one process, so nothing starts in between.

Usage: close_during_run.py BUS-NAME PANEL-PATH WINDOW TENTHS READY; creates the file READY once it
reads the panel, so the caller starts the run only when the first progress cannot be missed;
waits at most TENTHS tenths of a second. Prints "P L" of the progress seen and exits 0 once the
close box is pressed; exits 1 when no progress was seen in time."""
import re
import sys
import time

from atspi_text import accessibility_bus, name_of
from close_box import send_close

PROGRESS = re.compile(r"Computing \.\. (\d+) of (\d+) characters")


def main():
    bus_name, path, window, tenths = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    bus = accessibility_bus()
    name_of(bus, bus_name, path)
    with open(sys.argv[5], "w", encoding="ascii"):
        pass
    deadline = time.monotonic() + tenths / 10
    while time.monotonic() < deadline:
        # Answered by the program at its next checkpoint, so this comes back during the run.
        progress = PROGRESS.match(name_of(bus, bus_name, path))
        if progress:
            send_close(window)
            print(progress.group(1), progress.group(2))
            return 0
        time.sleep(0.005)
    return 1


if __name__ == "__main__":
    sys.exit(main())
