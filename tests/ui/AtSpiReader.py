#!/usr/bin/python3
# Reads the program's window as a screen reader does, through AT-SPI: starts it on FOLDER,
# finds it on the accessibility bus, prints what a reader would find, then clicks the pie,
# presses Down a few times and prints the selection and focus events each press brings.
# Usage (on a session bus and an X display of the caller's own): AtSpiReader.py PROGRAM FOLDER
# Lines: "pie ROLE NAME", "wedge NAME", "header NAME", "menu NAME", "toolbar ROLE NAME",
# "step N", "event TYPE ROLE NAME DETAIL", fields parted by tabs; "error TEXT" on failure.
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def say(*fields):
    print("\t".join(str(f) for f in fields), flush=True)


def pump(seconds, done=lambda: False):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not done():
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)
    return done()


def find(node, match, depth=0):
    if match(node):
        return node
    if depth > 10:
        return None
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        # The cells of the tree and the list are many and hold nothing more.
        if child is None or child.getRoleName() == "table cell":
            continue
        found = find(child, match, depth + 1)
        if found:
            return found
    return None


def every(node, role, depth=0):
    found = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None or child.getRoleName() == "table cell":
            continue
        if child.getRoleName() == role:
            found.append(child)
        if depth < 10:
            found += every(child, role, depth + 1)
    return found


def main():
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([sys.argv[1], sys.argv[2]], env=env)
    try:
        read(program)
    finally:
        program.terminate()
        program.wait(timeout=30)


def read(program):
    state = {}

    def scanned():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Tallymap":
                state["app"] = app
                pie = find(app, lambda n: n.getRoleName() == "list" and n.name == "Pie chart")
                if pie is not None and pie.childCount > 0:
                    state["pie"] = pie
                    return True
        return False

    if not pump(60, lambda: program.poll() is not None or scanned()):
        say("error", "the program's pie never showed on the accessibility bus")
        return
    app, pie = state["app"], state["pie"]
    say("pie", pie.getRoleName(), pie.name)
    for i in range(pie.childCount):
        say("wedge", pie.getChildAtIndex(i).name)
    for header in every(app, "table column header"):
        say("header", header.name)
    for item in every(app, "menu item"):
        say("menu", item.name)
    toolbar = find(app, lambda n: n.getRoleName() == "tool bar")
    for i in range(toolbar.childCount if toolbar else 0):
        child = toolbar.getChildAtIndex(i)
        say("toolbar", child.getRoleName(), child.name)

    events = []

    def heard(event):
        events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1))

    pyatspi.Registry.registerEventListener(
        heard, "object:state-changed:selected", "object:state-changed:focused", "focus:")

    def wedge_has(index, wanted):
        child = pie.getChildAtIndex(index)
        return child is not None and child.getState().contains(wanted)

    # A click in the pie's corner, away from every wedge, gives it the focus; then each Down
    # selects the next entry, into the grey area.
    x, y, _, _ = pie.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + 3, y + 3, "b1c")
    if not pump(10, lambda: pie.getState().contains(pyatspi.STATE_FOCUSED)):
        say("error", "the pie did not take the focus after a click at %d, %d" % (x + 3, y + 3))
        return
    pump(0.5)
    for step in range(1, min(pie.childCount, 4) + 1):
        events.clear()
        pyatspi.Registry.generateKeyboardEvent(0xFF54, None, pyatspi.KEY_SYM)  # Down
        pump(10, lambda: wedge_has(step - 1, pyatspi.STATE_FOCUSED))
        pump(0.5)  # what else the press brings
        say("step", step)
        for event in events:
            say("event", *event)


if __name__ == "__main__":
    main()
