#!/usr/bin/python3
# Answers the screen-sharing dialog of GNOME's desktop portal (xdg-desktop-portal-gnome) through
# the accessibility tree (AT-SPI), as a user would with the mouse, for the GNOME tests:
#
#   share_dialog.py share [ENTRY]   picks the first entry whose name holds ENTRY (the first of all
#                                   when none is given) and presses Share
#   share_dialog.py cancel          presses Cancel
#
# It waits for the dialog to show. Exit status 0 once it has answered; 1 when no dialog showed
# within two minutes or ENTRY is not among the entries (which it prints).

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible import press, walk  # noqa: E402

PORTAL = "xdg-desktop-portal-gnome"


def dialog():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != PORTAL:
            continue
        for node in walk(app):
            try:
                if node.getRoleName() == "frame" and node.name == "Screen Share":
                    return node
            except Exception:
                continue
    return None


def button(frame, label):
    # GTK names a button by its mnemonic text and its label: "_Share Share".
    for node in walk(frame):
        try:
            if node.getRoleName() == "push button" and node.name.split(" ")[-1] == label:
                return node
        except Exception:
            continue
    return None


def choose(frame, entry):
    for node in walk(frame):
        if node.getRoleName() != "list":
            continue
        names = [node.getChildAtIndex(i).name for i in range(node.childCount)]
        for i, name in enumerate(names):
            if entry in (name or ""):
                return node.querySelection().selectChild(i)
        print("entries:", names, file=sys.stderr)
        return False
    return False


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("share", "cancel"):
        print(__doc__, file=sys.stderr)
        return 2
    entry = sys.argv[2] if len(sys.argv) > 2 else ""
    until = time.monotonic() + 120
    while time.monotonic() < until:
        frame = dialog()
        if frame is None:
            time.sleep(0.1)
            continue
        if sys.argv[1] == "cancel":
            press(button(frame, "Cancel"))
            print("cancelled", flush=True)
            return 0
        if not choose(frame, entry):
            return 1
        share = button(frame, "Share")
        # Share is offered once the choice has reached the dialog.
        while share is not None and not share.getState().contains(pyatspi.STATE_SENSITIVE):
            if time.monotonic() > until:
                return 1
            time.sleep(0.05)
        press(share)
        print("shared", flush=True)
        return 0
    print("no share dialog showed", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
