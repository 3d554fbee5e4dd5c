#!/usr/bin/python3
# Answers the screen-sharing dialog of GNOME's desktop portal (xdg-desktop-portal-gnome) through
# the accessibility tree (AT-SPI), as a user would with the mouse, for the GNOME tests:
#
#   share_dialog.py share [ENTRY]   picks the first entry whose name holds ENTRY (the first of all
#                                   when none is given) and presses Share
#   share_dialog.py cancel          presses Cancel
#
# With "--kde FAKE_INPUT KWIN_LOG" first it answers KDE's (xdg-desktop-portal-kde) instead: its
# screens can only be picked with the pointer, so it asks KWin where the dialog stands (a KWin
# script that logs it) and clicks there with the kde_fake_input program. ENTRY is then a screen's
# name; the first real screen when none is given ("New Virtual Output" is picked only by name).
#
# It waits for the dialog to show. Exit status 0 once it has answered; 1 when no dialog showed
# within two minutes or ENTRY is not among the entries (which it prints).

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible import press, walk  # noqa: E402

GNOME = ("xdg-desktop-portal-gnome", "Screen Share")
KDE = ("xdg-desktop-portal-kde", "Screen Sharing")
VIRTUAL_OUTPUT = "New Virtual Output"


def dialog(portal):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != portal[0]:
            continue
        for node in walk(app):
            try:
                if node.getRoleName() == "frame" and node.name == portal[1]:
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


def dialog_origin(kwin_log):
    # Where the dialog's picture starts on the screen, as KWin logs it from a script of ours: the
    # dialog may show in the accessibility tree a moment before KWin lists it, so asked again
    # until it does.
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def scripting(method, args):
        return bus.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method,
                             args, None, Gio.DBusCallFlags.NONE, 10000, None)

    until = time.monotonic() + 30
    attempt = 0
    while time.monotonic() < until:
        attempt += 1
        mark = "velmo-dialog-%d-%d" % (os.getpid(), attempt)
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
            script.write(
                "let found = false;\n"
                "for (const w of workspace.clientList())\n"
                "    if (w.caption.startsWith('%s')) {\n"
                "        console.log('%s', w.bufferGeometry.x, w.bufferGeometry.y);\n"
                "        found = true;\n"
                "    }\n"
                "if (!found) console.log('%s', 'none');\n" % (KDE[1], mark, mark))
        scripting("loadScript", GLib.Variant("(ss)", (script.name, mark)))
        scripting("start", None)
        answer = None
        try:
            while answer is None and time.monotonic() < until:
                with open(kwin_log, errors="replace") as log:
                    for line in log:
                        if mark in line:
                            answer = line.split(mark)[1].split()
                if answer is None:
                    time.sleep(0.05)
        finally:
            scripting("unloadScript", GLib.Variant("(s)", (mark,)))
            os.unlink(script.name)
        if answer and answer[0] != "none":
            return float(answer[0]), float(answer[1])
        time.sleep(0.2)
    return None


def choose_kde(frame, entry, fake_input, kwin_log):
    items = []
    for node in walk(frame):
        try:
            if node.getRoleName() != "list item" or not node.getState().contains(
                    pyatspi.STATE_SHOWING):
                continue
            labels = [c.name for c in walk(node) if c.getRoleName() == "label"]
            items.append((node, labels[0] if labels else ""))
        except Exception:
            continue
    for node, name in items:
        if (entry and entry in name) or (not entry and name != VIRTUAL_OUTPUT):
            break
    else:
        # The screens come in one by one as the dialog fills.
        print("entries:", [name for _, name in items], file=sys.stderr)
        return None
    origin = dialog_origin(kwin_log)
    if origin is None:
        print("KWin did not say where the dialog is", file=sys.stderr)
        return False
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    x, y = origin[0] + box.x + box.width / 2, origin[1] + box.y + box.height / 2
    subprocess.run([fake_input, "click", str(x), str(y)], check=True)
    until = time.monotonic() + 30
    while time.monotonic() < until:
        node.clearCache()
        if node.getState().contains(pyatspi.STATE_CHECKED):
            return True
        time.sleep(0.05)
    print("the entry was not picked", file=sys.stderr)
    return False


def main():
    args = sys.argv[1:]
    portal, kde = GNOME, None
    if args[:1] == ["--kde"] and len(args) >= 3:
        portal, kde, args = KDE, args[1:3], args[3:]
    if not args or args[0] not in ("share", "cancel"):
        print(__doc__, file=sys.stderr)
        return 2
    entry = args[1] if len(args) > 1 else ""
    until = time.monotonic() + 120
    while time.monotonic() < until:
        frame = dialog(portal)
        if frame is None:
            time.sleep(0.1)
            continue
        if args[0] == "cancel":
            press(button(frame, "Cancel"))
            print("cancelled", flush=True)
            return 0
        chosen = choose_kde(frame, entry, *kde) if kde else choose(frame, entry)
        if chosen is None:
            time.sleep(0.1)
            continue
        if not chosen:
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
