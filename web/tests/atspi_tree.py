#!/usr/bin/python3
"""The page's document as a screen reader finds it on the accessibility bus: the
first document named TITLE in any application, printed as JSON, each object with
its role (and ARIA role), name, description, states, value, text (of a long
text, its start), live-region setting and children.

  atspi_tree.py TITLE [SECONDS]   waits up to SECONDS (default 10) for the document
"""
import json
import sys
import time

import pyatspi

STATES = {
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_EDITABLE: "editable",
    pyatspi.STATE_READ_ONLY: "read-only",
    pyatspi.STATE_MULTI_LINE: "multi-line",
    pyatspi.STATE_MODAL: "modal",
    pyatspi.STATE_SHOWING: "showing",
}
DOCUMENTS = ("document web", "document frame")


def find_document(node, title, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.getRoleName() in DOCUMENTS and node.name == title:
            return node
        for child in node:
            found = find_document(child, title, depth + 1)
            if found is not None:
                return found
    except Exception:  # an object gone while walked
        return None
    return None


def describe(node, depth=0):
    item = {"role": node.getRoleName(), "name": node.name or "", "description": node.description or ""}
    states = node.getState()
    item["states"] = [name for state, name in STATES.items() if states.contains(state)]
    try:
        attributes = dict(a.split(":", 1) for a in node.getAttributes() if ":" in a)
        live = attributes.get("live") or attributes.get("container-live")
        if live:
            item["live"] = live
        if attributes.get("xml-roles"):
            item["xmlRoles"] = attributes["xml-roles"]
    except Exception:
        pass
    try:
        value = node.queryValue()
        item["value"] = value.currentValue
        item["min"] = value.minimumValue
        item["max"] = value.maximumValue
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        item["text"] = text.getText(0, min(text.characterCount, 4096))
        item["caret"] = text.caretOffset
    except NotImplementedError:
        pass
    item["children"] = []
    if depth < 24:
        for child in node:
            try:
                if child is not None:
                    item["children"].append(describe(child, depth + 1))
            except Exception:  # an object gone while walked: the next read sees the tree anew
                pass
    return item


def main():
    title = sys.argv[1]
    deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 10)
    while True:
        for app in pyatspi.Registry.getDesktop(0):
            document = find_document(app, title)
            if document is not None:
                print(json.dumps(describe(document), ensure_ascii=False))
                return 0
        if time.monotonic() > deadline:
            print("no document named %s on the bus" % title, file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
