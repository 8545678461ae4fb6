#!/usr/bin/env python3
"""A client of the accessibility bus that listens as a screen reader does: every
event a reader follows, and for each the source's name, role and states read
back at once (a reader asks what changed before it speaks). Each event is
written to standard output as "<seconds since the epoch> <event type> <role>
<name>", flushed, so that a script can tell when the window said something."""
import signal
import sys
import time

import pyatspi

EVENTS = [
    "focus:",
    "window:activate",
    "window:deactivate",
    "window:create",
    "window:destroy",
    "object:state-changed",
    "object:text-changed",
    "object:text-caret-moved",
    "object:text-selection-changed",
    "object:children-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "object:value-changed",
    "object:selection-changed",
    "object:active-descendant-changed",
    "object:visible-data-changed",
]


def heard(event):
    when = time.time()
    try:
        source = event.source
        name = source.name or ""
        role = source.getRoleName()
        source.getState()
    except Exception:  # the source may be gone, or its program busy
        name, role = "?", "?"
    print(f"{when:.3f} {event.type} {role.replace(' ', '_')} {name}", flush=True)


def main():
    signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    print(f"{time.time():.3f} listening", flush=True)
    pyatspi.Registry.start()
    return 0


sys.exit(main())
