#!/usr/bin/env python3
"""A Wayland socket that passes everything on but the compositor's offer to draw
window decorations.

Usage: wayland_csd_proxy.py LISTEN_PATH COMPOSITOR_PATH

Clients connecting to LISTEN_PATH talk to the compositor at COMPOSITOR_PATH;
the registry's announcements of the decoration protocols are left out, so the
toolkit draws its own title bar from the first frame on, as it does under GNOME
and weston. (sway switches a window it decorated itself over to the client's
title bar only once the window is mapped, and the toolkit then squeezes the
content into the old size and loses what it had painted once.)
"""
import array
import os
import selectors
import socket
import struct
import sys

HIDDEN = {b"zxdg_decoration_manager_v1", b"org_kde_kwin_server_decoration_manager"}
MAX_FDS = 28


def receive(sock):
    fds = array.array("i")
    data, ancdata, _, _ = sock.recvmsg(65536, socket.CMSG_SPACE(MAX_FDS * fds.itemsize))
    for level, kind, payload in ancdata:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.frombytes(payload[: len(payload) - len(payload) % fds.itemsize])
    return data, list(fds)


def send(sock, data, fds):
    ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
    sock.sendmsg([data], ancillary)
    for fd in fds:
        os.close(fd)


def messages(buffer):
    """Splits off the complete messages at the front of buffer."""
    out = []
    while len(buffer) >= 8:
        size = struct.unpack_from("<I", buffer, 4)[0] >> 16
        if size < 8 or len(buffer) < size:
            break
        out.append(buffer[:size])
        buffer = buffer[size:]
    return out, buffer


class Client:
    def __init__(self, client, compositor):
        self.client, self.compositor = client, compositor
        self.registries = set()
        self.from_client = b""
        self.from_compositor = b""
        self.pending_fds = []
        self.closed = False

    def client_readable(self):
        data, fds = receive(self.client)
        if not data:
            return False
        # Only watched: the registries the client asks for.
        done, self.from_client = messages(self.from_client + data)
        for message in done:
            obj, opcode = struct.unpack_from("<IH", message)
            if obj == 1 and opcode == 1:  # wl_display.get_registry
                self.registries.add(struct.unpack_from("<I", message, 8)[0])
        send(self.compositor, data, fds)
        return True

    def compositor_readable(self):
        data, fds = receive(self.compositor)
        if not data:
            return False
        done, self.from_compositor = messages(self.from_compositor + data)
        kept = b""
        for message in done:
            obj, opcode = struct.unpack_from("<IH", message)
            if obj in self.registries and opcode == 0:  # wl_registry.global
                length = struct.unpack_from("<I", message, 12)[0]
                if message[16 : 16 + length - 1] in HIDDEN:
                    continue
            kept += message
        # File descriptors travel with bytes; none may go out alone.
        self.pending_fds += fds
        if kept:
            send(self.client, kept, self.pending_fds)
            self.pending_fds = []
        return True


def main():
    listen_path, compositor_path = sys.argv[1:3]
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(listen_path)
    server.listen(8)
    selector = selectors.DefaultSelector()
    selector.register(server, selectors.EVENT_READ)
    while True:
        for key, _ in selector.select():
            if key.fileobj is server:
                client, _ = server.accept()
                compositor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                compositor.connect(compositor_path)
                pair = Client(client, compositor)
                selector.register(client, selectors.EVENT_READ, (pair, pair.client_readable))
                selector.register(compositor, selectors.EVENT_READ, (pair, pair.compositor_readable))
                continue
            pair, readable = key.data
            # Both ends of a pair can be ready in one round; the first to end
            # closes the pair, and the other's turn then finds nothing to do.
            if pair.closed:
                continue
            try:
                alive = readable()
            except OSError:
                alive = False
            if not alive:
                pair.closed = True
                for sock in (pair.client, pair.compositor):
                    selector.unregister(sock)
                    sock.close()


if __name__ == "__main__":
    main()
