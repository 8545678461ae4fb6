#!/usr/bin/env python3
"""A pointer and a keyboard for sway's seat, and its windows' places, driven from stdin.

Speaks the Wayland wire protocol itself over the compositor's socket and adds a
virtual pointer (wlr-virtual-pointer) and a virtual keyboard (virtual-keyboard)
to the default seat, as a remote-control tool would; the program under test gets
ordinary wl_pointer and wl_keyboard events. One connection for the whole run: a
device that comes and goes would make the seat's capabilities change under the
program, which is not what a user's desk does.

Commands, one a line; each is answered "ok" once the compositor has handled it
and a user's pause (PAUSE ms, the third argument) has passed: a person does not
click within a millisecond of the last key, and the toolkit folds changes of the
active window that come that close together into none.
  move X Y        the pointer to X, Y of the layout (pixels)
  click X Y       move there, press and release the left button
  press / release the left button
  drag X1 Y1 X2 Y2  press at X1, Y1, move to X2, Y2 in ten steps, release
  key NAME...     press and release each key (F1, Return, Escape, Tab, space, BackSpace, Home, End,
                  Delete, a-z, 0-9)
  wait PID STATE TITLE
                  wait up to 10 s for the window titled TITLE to be shown
                  (STATE "shown"), to have the keyboard ("focused") or to be
                  gone ("gone"), asking sway (its IPC socket, $SWAYSOCK) every
                  20 ms; answers "ok X Y WIDTH HEIGHT" (the window's frame, title
                  bar included), "timeout", or "ended" once the process PID is gone
"""
import ctypes
import json
import os
import socket
import struct
import sys
import time

LAYOUT_W, LAYOUT_H, PAUSE = (int(v) for v in sys.argv[1:4])

# Linux input event codes.
KEYS = {"Escape": 1, "BackSpace": 14, "Tab": 15, "Return": 28, "space": 57, "F1": 59, "F4": 62,
        "Home": 102, "End": 107, "Delete": 111,
        "Alt_L": 56, "Control_L": 29, "Shift_L": 42}
for i, row in enumerate(("qwertyuiop", "asdfghjkl", "zxcvbnm")):
    for j, c in enumerate(row):
        KEYS[c] = (16, 30, 44)[i] + j
for i, c in enumerate("1234567890"):
    KEYS[c] = 2 + i
BTN_LEFT = 0x110


def keymap_text():
    """The default (us) keymap, compiled by the keyboard library every client uses."""
    xkb = ctypes.CDLL("libxkbcommon.so.0")
    xkb.xkb_context_new.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
    xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
    ctx = xkb.xkb_context_new(0)
    keymap = xkb.xkb_keymap_new_from_names(ctx, None, 0)
    if not keymap:
        sys.exit("wayland_seat: no keyboard map")
    return ctypes.string_at(xkb.xkb_keymap_get_as_string(keymap, 1))


class Connection:
    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b"", fds=()):
        header = struct.pack("<IHH", obj, opcode, 8 + len(payload))
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack(f"{len(fds)}i", *fds))] if fds else []
        self.sock.sendmsg([header + payload], ancillary)

    def events(self):
        """Reads what has arrived and yields (object, opcode, payload)."""
        data = self.sock.recv(65536)
        if not data:
            sys.exit("wayland_seat: the compositor closed the connection")
        self.buffer += data
        while len(self.buffer) >= 8:
            obj, opcode, size = struct.unpack_from("<IHH", self.buffer)
            if len(self.buffer) < size:
                break
            payload, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and opcode == 0:  # wl_display.error
                _, code = struct.unpack_from("<II", payload)
                message = payload[12:12 + struct.unpack_from("<I", payload, 8)[0] - 1].decode()
                sys.exit(f"wayland_seat: protocol error {code}: {message}")
            yield obj, opcode, payload

    def roundtrip(self, on_event=None):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            for obj, opcode, payload in self.events():
                if obj == callback:
                    return
                if on_event:
                    on_event(obj, opcode, payload)


def sway_windows():
    """Every window sway shows: title -> (x, y, width, height, focused)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as ipc:
        ipc.connect(os.environ["SWAYSOCK"])
        ipc.sendall(b"i3-ipc" + struct.pack("<II", 0, 4))  # GET_TREE
        data = b""
        while len(data) < 14 or len(data) < 14 + struct.unpack_from("<I", data, 6)[0]:
            chunk = ipc.recv(65536)
            if not chunk:
                sys.exit("wayland_seat: sway closed its IPC socket")
            data += chunk
    windows = {}

    def walk(node):
        if node.get("pid"):
            r = node["rect"]
            windows[node.get("name")] = (r["x"], r["y"], r["width"], r["height"], node["focused"])
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(data[14:]))
    return windows


def wait_window(pid, state, title):
    deadline = time.monotonic() + 10
    last, same = None, 0
    while time.monotonic() < deadline:
        window = sway_windows().get(title)
        if state == "gone" and window is None:
            return "ok"
        # A window is where it stays once sway has placed it and the toolkit has
        # sized its frame: the same place three times running.
        same = same + 1 if window and window == last else 0
        last = window
        if same >= 2 and (state == "shown" or (state == "focused" and window[4])):
            return "ok " + " ".join(str(v) for v in window[:4])
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return "ended"
        time.sleep(0.02)
    return "timeout"


def string(s):
    data = s.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def main():
    conn = Connection()
    registry = conn.new_id()
    conn.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, opcode, payload):
        if obj == registry and opcode == 0:
            name, length = struct.unpack_from("<II", payload)
            interface = payload[8:8 + length - 1].decode()
            version = struct.unpack_from("<I", payload, 8 + length + (-length % 4))[0]
            globals_[interface] = (name, version)

    conn.roundtrip(on_global)

    def bind(interface, version):
        if interface not in globals_:
            sys.exit(f"wayland_seat: the compositor has no {interface}")
        name, _ = globals_[interface]
        new = conn.new_id()
        conn.send(registry, 0, struct.pack("<I", name) + string(interface) + struct.pack("<II", version, new))
        return new

    seat = bind("wl_seat", 1)
    pointer_manager = bind("zwlr_virtual_pointer_manager_v1", 1)
    keyboard_manager = bind("zwp_virtual_keyboard_manager_v1", 1)
    pointer = conn.new_id()
    conn.send(pointer_manager, 0, struct.pack("<II", seat, pointer))  # create_virtual_pointer
    keyboard = conn.new_id()
    conn.send(keyboard_manager, 0, struct.pack("<II", seat, keyboard))  # create_virtual_keyboard
    text = keymap_text() + b"\0"
    fd = os.memfd_create("keymap")
    os.write(fd, text)
    conn.send(keyboard, 0, struct.pack("<II", 1, len(text)), fds=[fd])  # keymap, xkb v1
    os.close(fd)
    conn.roundtrip()

    def now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move(x, y):
        conn.send(pointer, 1, struct.pack("<IIIII", now(), x, y, LAYOUT_W, LAYOUT_H))  # motion_absolute
        conn.send(pointer, 4)  # frame

    def button(pressed):
        conn.send(pointer, 2, struct.pack("<III", now(), BTN_LEFT, int(pressed)))
        conn.send(pointer, 4)

    def key(name):
        if name not in KEYS:
            sys.exit(f"wayland_seat: unknown key {name}")
        for state in (1, 0):
            conn.send(keyboard, 1, struct.pack("<III", now(), KEYS[name], state))

    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        if command == "wait":
            print(wait_window(int(args[0]), args[1], " ".join(args[2:])), flush=True)
            continue
        if command == "move":
            move(int(args[0]), int(args[1]))
        elif command == "click":
            move(int(args[0]), int(args[1]))
            conn.roundtrip()
            button(True)
            conn.roundtrip()
            button(False)
        elif command == "drag":
            x1, y1, x2, y2 = (int(v) for v in args)
            move(x1, y1)
            conn.roundtrip()
            button(True)
            for step in range(1, 11):
                conn.roundtrip()
                time.sleep(0.01)
                move(x1 + (x2 - x1) * step // 10, y1 + (y2 - y1) * step // 10)
            conn.roundtrip()
            button(False)
        elif command in ("press", "release"):
            button(command == "press")
        elif command == "key":
            for name in args:
                key(name)
                conn.roundtrip()
                time.sleep(PAUSE / 1000)
        else:
            sys.exit(f"wayland_seat: unknown command {command}")
        conn.roundtrip()
        time.sleep(PAUSE / 1000)
        print("ok", flush=True)


if __name__ == "__main__":
    main()
