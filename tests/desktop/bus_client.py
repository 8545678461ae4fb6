#!/usr/bin/env python3
"""Another program on the accessibility bus, calling into the program with process
id PID as a screen reader or an automation tool may:

  bus_client.py PID insert NAME LENGTH   insert LENGTH characters into the text NAME
  bus_client.py PID press NAME           the first action of the object NAME
  bus_client.py PID extents NAME         the object's extents on the screen
  bus_client.py PID count NAME           the character count of the text NAME
  bus_client.py PID value NAME NUMBER    set the value of NAME
  bus_client.py PID delete NAME START END  delete the characters START to END of the text NAME
  bus_client.py PID places               every object's role, name and extents, a line each

Each prints what the call answered (or the error it met) and, after it, whether
the program still answers on the bus ("alive" and the count of its windows)."""
import sys
import time

import pyatspi


def find(node, name, roles=None, depth=0):
    """The first object named NAME below NODE (of one of ROLES, when given)."""
    if node is None or depth > 20:
        return None
    if node.name == name and (roles is None or node.getRoleName() in roles):
        return node
    for child in node:
        found = find(child, name, roles, depth + 1)
        if found:
            return found
    return None


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def places(node, depth=0):
    """Each object below NODE: role, name and screen extents, tab-separated, and
    for a text that holds any, its first character's."""
    if node is None or depth > 20:
        return
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        line = "%s\t%s\t%d %d %d %d" % (node.getRoleName(), node.name, e.x, e.y, e.width, e.height)
        try:
            text = node.queryText()
            if text.characterCount > 0:
                line += "\t%d %d %d %d" % text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            pass
        print(line)
    except NotImplementedError:
        pass
    for child in node:
        places(child, depth + 1)


def main():
    pid, what = int(sys.argv[1]), sys.argv[2]
    app = application(pid)
    if app is None:
        print("no application with process id", pid, file=sys.stderr)
        return 1
    if what == "places":
        for window in app:
            places(window)
        return 0
    name = sys.argv[3]
    target = find(app, name)
    if target is None:
        print("nothing named", name, file=sys.stderr)
        return 1
    started = time.monotonic()
    try:
        if what == "insert":
            length = int(sys.argv[4])
            answer = target.queryEditableText().insertText(0, "7" * length, length)
        elif what == "press":
            answer = target.queryAction().doAction(0)
        elif what == "extents":
            e = target.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            answer = "%d %d %d %d" % (e.x, e.y, e.width, e.height)
        elif what == "count":
            answer = target.queryText().characterCount
        elif what == "delete":
            answer = target.queryEditableText().deleteText(int(sys.argv[4]), int(sys.argv[5]))
        elif what == "value":
            target.queryValue().currentValue = float(sys.argv[4])
            answer = target.queryValue().currentValue
        else:
            print("unknown call", what, file=sys.stderr)
            return 2
        print("answer", answer)
    except Exception as e:  # the call's failure is what is printed
        print("error", type(e).__name__, e)
    print("seconds %.1f" % (time.monotonic() - started))
    # Still there: the program lists its windows again.
    try:
        print("alive", application(pid).childCount)
    except Exception as e:
        print("dead", type(e).__name__, e)
    return 0


if __name__ == "__main__":
    sys.exit(main())
