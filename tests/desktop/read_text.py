#!/usr/bin/env python3
"""A screen reader's read of a text: finds the text named NAME in the program
with process id PID on the accessibility bus and reads its characters START to
END (-1: to the end) ROUNDS times, printing the count and each answer's length."""
import sys

import pyatspi

from bus_client import find

TEXT_ROLES = ("text", "entry", "editbar", "paragraph")


def main():
    pid, name, start, end, rounds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            text = find(app, name, TEXT_ROLES)
            if text is None:
                print("no text named", name, file=sys.stderr)
                return 1
            t = text.queryText()
            print("count", t.characterCount)
            for _ in range(rounds):
                print("read", len(t.getText(start, end)))
            return 0
    print("no application with process id", pid, file=sys.stderr)
    return 1


sys.exit(main())
