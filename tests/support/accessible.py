#!/usr/bin/python3
# Finds a control of a running velmo in the accessibility tree (AT-SPI) by its name, for the
# end-to-end runs: the screen rectangle of a control on screen, or its default action done.
#
#   accessible.py find NAME [ROLE]    prints "x y width height" of the first one showing
#   accessible.py press NAME [ROLE]   presses it (else does its first action)
#   accessible.py names ROLE          prints the names of every one of that role showing
#   accessible.py description NAME   prints the description of the first one showing, any role
#   accessible.py boxes ROLE         prints "x y width height name" of every named one showing
#   accessible.py enabled NAME ROLE  exit status 0 when the first one showing is enabled, 3 if not
#   accessible.py arm NAME ARMED ROLE      presses NAME and waits until it reads ARMED
#   accessible.py confirm NAME ARMED ROLE  arms it so, then presses it again as ARMED
#
# A button armed for a few seconds cannot be confirmed by a second run of this script on a busy
# machine (each run walks the whole tree again), so arm and confirm keep the button they found.
#
# ROLE is AT-SPI's role name ("push button", "toggle button"). Exit status 1: none found.

import sys
import time

import pyatspi


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def matches(role):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != "velmo":
            continue
        for node in walk(app):
            try:
                if (role is None or node.getRoleName() == role) and showing(node):
                    yield node
            except Exception:
                continue


def press(node):
    # "Press" clicks; a checkable button's first action may only toggle it.
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    action.doAction(names.index("press") if "press" in names else 0)


def named(node):
    # Nothing dispatches the change events here, so a cached name would never change.
    try:
        node.clearCache()
        return node.name
    except Exception:
        return None


def arm(name, armed, role, confirm):
    node = next((n for n in matches(role) if n.name in (name, armed)), None)
    if node is None:
        return 1
    if node.name == name:
        press(node)
        deadline = time.monotonic() + 30
        while named(node) != armed:
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.01)
    if confirm:
        press(node)
    return 0


def main(argv):
    if len(argv) < 3:
        return 2
    verb = argv[1]
    if verb in ("arm", "confirm"):
        return arm(argv[2], argv[3], argv[4], verb == "confirm") if len(argv) == 5 else 2
    if verb == "names":
        for node in matches(argv[2]):
            print(node.name)
        return 0
    if verb == "boxes":
        for node in matches(argv[2]):
            name = named(node)
            if not name:
                continue
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width > 0 and box.height > 0:
                print(box.x, box.y, box.width, box.height, name.replace("\n", " "))
        return 0
    if verb == "enabled" and len(argv) == 4:
        for node in matches(argv[3]):
            if named(node) == argv[2]:
                return 0 if node.getState().contains(pyatspi.STATE_ENABLED) else 3
        return 1
    if verb == "description":
        for node in matches(None):
            if named(node) == argv[2]:
                print(node.description)
                return 0
        return 1
    name = argv[2]
    roles = [argv[3]] if len(argv) > 3 else ["push button", "toggle button", "check box"]
    for role in roles:
        for node in matches(role):
            if node.name != name:
                continue
            if verb == "find":
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if box.width <= 0 or box.height <= 0:
                    continue
                print(box.x, box.y, box.width, box.height)
                return 0
            if verb == "press":
                press(node)
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
