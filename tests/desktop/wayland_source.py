#!/usr/bin/env python3
"""Another program holding the Wayland clipboard, as well or as badly behaved as a test asks.

Speaks the wire protocol itself and takes the selection through wlr-data-control,
as clipboard tools do, so it needs no window and no keyboard; prints "ready" once
the compositor has the selection, and serves every paste until it is killed.

  --primary         takes the primary selection, not the clipboard
  --type A,B        the types it offers (text/plain;charset=utf-8)
  --formats N       N more made-up types offered before them
  --size N          bytes of text ("123; \\n" over and over; 60)
  --hex BYTES       the text, as hexadecimal, instead
  --piece N         written N bytes at a time (65536)
  --delay-ms N      waited before each piece after the first
  --forever         pieces without end
  --never           takes the paste and sends nothing, the pipe kept open
  --stall-after N   sends nothing more once N bytes are sent, the pipe kept open
  --vanish-after N  once N bytes are sent, leaves the compositor (the selection
                    goes) and ends 5 s later, the pipe open until then
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

MANAGER = "zwlr_data_control_manager_v1"


class Connection:
    def __init__(self):
        display = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = display if display.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], display)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""
        self.fds = []

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<IHH", obj, opcode, 8 + len(payload)) + payload)

    def events(self):
        """Reads what has arrived and yields (object, opcode, payload); fds in self.fds."""
        data, ancillary, _, _ = self.sock.recvmsg(65536, socket.CMSG_SPACE(28 * 4))
        if not data:
            raise OSError("the compositor closed the connection")
        for level, kind, fds in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                self.fds += struct.unpack(f"{len(fds) // 4}i", fds[: len(fds) - len(fds) % 4])
        self.buffer += data
        while len(self.buffer) >= 8:
            obj, opcode, size = struct.unpack_from("<IHH", self.buffer)
            if len(self.buffer) < size:
                break
            payload, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and opcode == 0:
                sys.exit(f"wayland_source: protocol error {payload!r}")
            yield obj, opcode, payload

    def roundtrip(self, on_event):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        while True:
            for obj, opcode, payload in self.events():
                if obj == callback:
                    return
                on_event(obj, opcode, payload)


def string(s):
    b = s.encode() + b"\0"
    return struct.pack("<I", len(b)) + b + b"\0" * (-len(b) % 4)


def read_string(payload, at=0):
    n = struct.unpack_from("<I", payload, at)[0]
    return payload[at + 4 : at + 4 + n - 1].decode(), at + 4 + n + (-n % 4)


def text_of(args):
    if args.hex is not None:
        return bytes.fromhex(args.hex)
    line = b"123; \n"
    return (line * (args.size // len(line) + 1))[: args.size]


def serve(args, text, fd, leave):
    """One paste: the text written into the pipe the way the options say."""
    piece = bytes((b"123; \n" * (args.piece // 6 + 1))[: args.piece]) if args.forever else None
    sent = 0
    try:
        if args.never:
            time.sleep(3600)
        while args.forever or sent < len(text):
            if args.stall_after is not None and sent >= args.stall_after:
                time.sleep(3600)
            if args.vanish_after is not None and sent >= args.vanish_after:
                leave()
                time.sleep(5)
                os._exit(0)
            if sent and args.delay_ms:
                time.sleep(args.delay_ms / 1000)
            chunk = piece if args.forever else text[sent : sent + args.piece]
            view = memoryview(chunk)
            while view:
                view = view[os.write(fd, view) :]
            sent += len(chunk)
    except OSError:
        pass  # the reader has gone
    finally:
        os.close(fd)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--primary", action="store_true")
    p.add_argument("--type", default="text/plain;charset=utf-8")
    p.add_argument("--formats", type=int, default=0)
    p.add_argument("--size", type=int, default=60)
    p.add_argument("--hex")
    p.add_argument("--piece", type=int, default=65536)
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--forever", action="store_true")
    p.add_argument("--never", action="store_true")
    p.add_argument("--stall-after", type=int)
    p.add_argument("--vanish-after", type=int)
    args = p.parse_args()
    text = text_of(args)

    c = Connection()
    registry = c.new_id()
    c.send(1, 1, struct.pack("<I", registry))
    found = {}

    def on_global(obj, opcode, payload):
        if obj == registry and opcode == 0:
            name = struct.unpack_from("<I", payload)[0]
            interface, at = read_string(payload, 4)
            found.setdefault(interface, (name, struct.unpack_from("<I", payload, at)[0]))

    c.roundtrip(on_global)
    if MANAGER not in found or "wl_seat" not in found:
        sys.exit(f"wayland_source: the compositor has no {MANAGER}")

    def bind(interface, version):
        obj = c.new_id()
        c.send(registry, 0, struct.pack("<I", found[interface][0]) + string(interface) + struct.pack("<II", version, obj))
        return obj

    seat = bind("wl_seat", 1)
    manager = bind(MANAGER, 2 if args.primary else 1)
    device = c.new_id()
    c.send(manager, 1, struct.pack("<II", device, seat))
    source = c.new_id()
    c.send(manager, 0, struct.pack("<I", source))
    for t in [f"application/x-zerkol-test-{i}" for i in range(args.formats)] + args.type.split(","):
        c.send(source, 0, string(t))
    c.send(device, 2 if args.primary else 0, struct.pack("<I", source))  # set_(primary_)selection

    def leave():
        c.sock.shutdown(socket.SHUT_RDWR)

    def on_event(obj, opcode, payload):
        if obj == source and opcode == 0:  # send(mime_type, fd)
            fd = c.fds.pop(0)
            threading.Thread(target=serve, args=(args, text, fd, leave), daemon=True).start()
        elif obj == source and opcode == 1:  # cancelled: another program's selection now
            pass

    c.roundtrip(on_event)
    print("ready", flush=True)
    try:
        while True:
            for event in c.events():
                on_event(*event)
    except OSError:
        time.sleep(6)  # left on purpose: the pipe's thread ends the process


if __name__ == "__main__":
    main()
