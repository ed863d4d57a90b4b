#!/usr/bin/env python3
"""Local Discord IPC peer: the part of the Discord desktop client that the player talks to.

Each index N listens on the Unix socket DIR/discord-ipc-N (one index is one running Discord
client) and answers as Discord does: the handshake with a READY dispatch, SET_ACTIVITY with an
echo or an ERROR reply, PING with PONG, a bad client id with a CLOSE frame. Every frame in both
directions is recorded. Tests read the record and script faults (a peer that never answers,
garbage frames, pings without end, close frames with codes, a restart) through a small HTTP
control port; see tools/README.md.
"""

import argparse
import json
import os
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

OP_HANDSHAKE, OP_FRAME, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 3, 4
LOG_LIMIT = 20000
MODES = {"normal", "silent", "silent-activity", "garbage", "garbage-header", "pings-only", "close",
         "error-handshake", "error-activity", "close-activity", "eof"}
MODE_KEYS = {"index", "mode", "code", "message", "pings"}
ACTIVITY_TYPES = {0, 2, 3, 5}

READY_USER = {"id": "1045800378228281345", "username": "zephra_listener", "discriminator": "0",
              "global_name": "Zephra Listener", "avatar": None, "avatar_decoration_data": None,
              "bot": False, "flags": 0, "premium_type": 0}
READY_CONFIG = {"cdn_host": "cdn.discordapp.com", "api_endpoint": "//discord.com/api",
                "environment": "production"}


def frame(op, body):
    data = body if isinstance(body, bytes) else json.dumps(body, separators=(",", ":")).encode("utf-8")
    return struct.pack("<II", op, len(data)) + data


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def length_error(path, key, value, low, high):
    """Discord's validation text for a text of the wrong length, or None."""
    if not isinstance(value, str):
        return f'child "{path}" fails because ["{key}" must be a string]'
    if len(value) < low:
        return f'child "{path}" fails because ["{key}" length must be at least {low} characters long]'
    if len(value) > high:
        return (f'child "{path}" fails because ["{key}" length must be less than or equal to '
                f'{high} characters long]')
    return None


def activity_error(activity):
    """Why Discord refuses this activity (its ERROR message), or None."""
    if not isinstance(activity, dict):
        return 'child "activity" fails because ["activity" must be an object]'
    wrap = 'child "activity" fails because [{}]'
    if "type" in activity and activity["type"] not in ACTIVITY_TYPES:
        return wrap.format('child "type" fails because ["type" must be one of [0, 2, 3, 5]]')
    for key in ("details", "state"):
        if key in activity:
            problem = length_error(key, key, activity[key], 2, 128)
            if problem:
                return wrap.format(problem)
    if "instance" in activity and not isinstance(activity["instance"], bool):
        return wrap.format('child "instance" fails because ["instance" must be a boolean]')
    assets = activity.get("assets")
    if assets is not None:
        if not isinstance(assets, dict):
            return wrap.format('child "assets" fails because ["assets" must be an object]')
        for key, low, high in (("large_text", 2, 128), ("small_text", 2, 128), ("large_image", 1, 256),
                               ("small_image", 1, 256)):
            if key in assets:
                problem = length_error(key, key, assets[key], low, high)
                if problem:
                    return wrap.format(f'child "assets" fails because [{problem}]')
    stamps = activity.get("timestamps")
    if stamps is not None:
        if not isinstance(stamps, dict):
            return wrap.format('child "timestamps" fails because ["timestamps" must be an object]')
        for key in ("start", "end"):
            if key in stamps and not is_int(stamps[key]):
                return wrap.format(f'child "timestamps" fails because [child "{key}" fails because '
                                   f'["{key}" must be a number]]')
    return None


# ---------------------------------------------------------------- shared state

class Record:
    """Every frame in both directions, oldest first."""

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []
        self._seq = 0

    def add(self, **entry):
        with self._lock:
            self._seq += 1
            entry["seq"] = self._seq
            entry["time"] = time.time()
            self._entries.append(entry)
            if len(self._entries) > LOG_LIMIT:
                del self._entries[: len(self._entries) - LOG_LIMIT]

    def entries(self, since=0, index=None):
        with self._lock:
            return [dict(e) for e in self._entries
                    if e["seq"] > since and (index is None or e["index"] == index)]

    def clear(self):
        with self._lock:
            self._entries = []


class Client:
    """One Discord client: its socket, its behaviour and its open connections."""

    def __init__(self, peer, index):
        self.peer = peer
        self.index = index
        self.path = os.path.join(peer.folder, f"discord-ipc-{index}")
        self.lock = threading.Lock()
        self.behaviour = {"mode": peer.mode}
        self.server = None
        self.connections = set()
        self.accepted = 0
        self.activity = None
        self.handshakes = 0

    def start(self):
        with self.lock:
            if self.server is not None:
                return
            if os.path.exists(self.path):
                os.unlink(self.path)
            server = socketserver.ThreadingUnixStreamServer(self.path, ConnectionHandler)
            server.daemon_threads = True
            server.client = self
            self.server = server
        # Stopping waits for the loop to notice: a short poll keeps a quit or restart prompt.
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()

    def stop(self, close_frame=None):
        """Stops listening (the socket goes away, as when Discord quits) and ends every connection."""
        with self.lock:
            server, self.server = self.server, None
        if server is not None:
            server.shutdown()
            server.server_close()
            try:
                os.unlink(self.path)
            except FileNotFoundError:
                pass
        self.drop_connections(close_frame)

    def drop_connections(self, close_frame=None):
        with self.lock:
            connections = list(self.connections)
        for handler in connections:
            if close_frame is not None:
                handler.send(OP_CLOSE, close_frame)
            handler.hang_up()

    def set_behaviour(self, behaviour):
        with self.lock:
            self.behaviour = dict(behaviour)

    def get_behaviour(self):
        with self.lock:
            return dict(self.behaviour)

    def summary(self):
        with self.lock:
            return {"index": self.index, "path": self.path, "listening": self.server is not None,
                    "connections": len(self.connections), "handshakes": self.handshakes,
                    "accepted": self.accepted, "activity": self.activity,
                    "mode": self.behaviour.get("mode", "normal")}


class Peer:
    def __init__(self, folder, indexes, client_ids, mode, verbose):
        self.folder = folder
        self.client_ids = set(client_ids)
        self.mode = mode
        self.verbose = verbose
        self.record = Record()
        self.clients = {i: Client(self, i) for i in indexes}
        self._conn_lock = threading.Lock()
        self._conn_seq = 0

    def next_connection(self):
        with self._conn_lock:
            self._conn_seq += 1
            return self._conn_seq

    def valid_client_id(self, client_id):
        if not isinstance(client_id, str) or not client_id.isdigit():
            return False
        if self.client_ids:
            return client_id in self.client_ids
        return 17 <= len(client_id) <= 20


# ---------------------------------------------------------------- one connection

class ConnectionHandler(socketserver.BaseRequestHandler):
    def setup(self):
        self.client = self.server.client
        self.peer = self.client.peer
        self.conn = self.peer.next_connection()
        self.write_lock = threading.Lock()
        self.closed = False
        self.client_id = None
        with self.client.lock:
            self.client.connections.add(self)

    def finish(self):
        with self.client.lock:
            self.client.connections.discard(self)

    def log(self, text):
        if self.peer.verbose:
            sys.stderr.write(f"[discord-ipc-{self.client.index} #{self.conn}] {text}\n")

    def hang_up(self):
        self.closed = True
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send(self, op, body):
        data = frame(op, body)
        self.peer.record.add(index=self.client.index, conn=self.conn, dir="out", op=op,
                             body=None if isinstance(body, bytes) else body,
                             raw=body.decode("latin-1") if isinstance(body, bytes) else None)
        with self.write_lock:
            try:
                self.request.sendall(data)
            except OSError:
                self.closed = True

    def send_bytes(self, data):
        with self.write_lock:
            try:
                self.request.sendall(data)
            except OSError:
                self.closed = True

    def read_exact(self, size):
        data = b""
        while len(data) < size:
            chunk = self.request.recv(size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def handle(self):
        handshaken = False
        try:
            while not self.closed:
                header = self.read_exact(8)
                if header is None:
                    return
                op, length = struct.unpack("<II", header)
                body = self.read_exact(length) if length else b""
                if body is None:
                    return
                try:
                    message = json.loads(body.decode("utf-8")) if body else {}
                except (UnicodeDecodeError, ValueError):
                    message = None
                self.peer.record.add(index=self.client.index, conn=self.conn, dir="in", op=op, body=message,
                                     raw=None if message is not None else body.decode("latin-1"))
                behaviour = self.client.get_behaviour()
                mode = behaviour.get("mode", "normal")
                if mode == "eof":
                    return
                if mode == "silent":
                    continue
                if op == OP_PING:
                    self.send(OP_PONG, body)
                    continue
                if op == OP_PONG:
                    continue
                if op == OP_CLOSE:
                    return
                if op == OP_HANDSHAKE:
                    handshaken = self.handshake(message, behaviour)
                    if not handshaken:
                        return
                    continue
                if op != OP_FRAME or not handshaken:
                    self.send(OP_CLOSE, {"code": 1003, "message": "Invalid opcode or not handshaken"})
                    return
                if not self.command(message, behaviour):
                    return
        except OSError:
            return

    def pings(self, count):
        for n in range(count):
            self.send(OP_PING, {"nonce": n})

    def special(self, behaviour, stage):
        """Answers as a fault mode wants at this stage; True when that was the answer."""
        mode = behaviour.get("mode", "normal")
        if mode == "garbage":
            self.send(OP_FRAME, b"\xff\xfe not json at all \x00\x81")
            return True
        if mode == "garbage-header":
            data = struct.pack("<II", OP_FRAME, 0xFFFFFFF0) + b"{\"cmd\""
            self.peer.record.add(index=self.client.index, conn=self.conn, dir="out", op=OP_FRAME, body=None,
                                 raw=data.decode("latin-1"))
            self.send_bytes(data)
            return True
        if mode == "pings-only":
            self.pings(int(behaviour.get("pings", 8) or 8))
            return True
        if stage == "activity" and mode == "silent-activity":
            return True
        return False

    def handshake(self, message, behaviour):
        with self.client.lock:
            self.client.handshakes += 1
        mode = behaviour.get("mode", "normal")
        if self.special(behaviour, "handshake"):
            return True
        if mode == "close":
            self.send(OP_CLOSE, {"code": behaviour.get("code", 4000),
                                 "message": behaviour.get("message", "Invalid Client ID")})
            return False
        if mode == "error-handshake":
            self.send(OP_FRAME, {"cmd": "DISPATCH", "data": {"code": behaviour.get("code", 4000),
                                                             "message": behaviour.get("message", "Invalid Client ID")},
                                 "evt": "ERROR", "nonce": None})
            return False
        if not isinstance(message, dict):
            self.send(OP_CLOSE, {"code": 1003, "message": "Invalid encoding"})
            return False
        if message.get("v") != 1:
            self.send(OP_CLOSE, {"code": 4004, "message": f"Invalid version: {message.get('v')}"})
            return False
        client_id = message.get("client_id")
        if not self.peer.valid_client_id(client_id):
            self.send(OP_CLOSE, {"code": 4000, "message": "Invalid Client ID"})
            return False
        self.client_id = client_id
        self.pings(int(behaviour.get("pings", 0) or 0))
        self.send(OP_FRAME, {"cmd": "DISPATCH", "data": {"v": 1, "config": READY_CONFIG, "user": READY_USER},
                             "evt": "READY", "nonce": None})
        return True

    def command(self, message, behaviour):
        mode = behaviour.get("mode", "normal")
        nonce = message.get("nonce") if isinstance(message, dict) else None
        cmd = message.get("cmd") if isinstance(message, dict) else None
        if self.special(behaviour, "activity"):
            return True
        if mode == "close-activity":
            self.send(OP_CLOSE, {"code": behaviour.get("code", 1000),
                                 "message": behaviour.get("message", "Connection closed")})
            return False
        self.pings(int(behaviour.get("pings", 0) or 0))
        if cmd != "SET_ACTIVITY":
            self.send(OP_FRAME, {"cmd": cmd, "data": {"code": 4002, "message": f"Invalid command: {cmd}"},
                                 "evt": "ERROR", "nonce": nonce})
            return True
        if mode == "error-activity":
            self.send(OP_FRAME, {"cmd": cmd, "data": {
                "code": behaviour.get("code", 4000),
                "message": behaviour.get("message", 'child "activity" fails because [child "details" fails '
                                                    'because ["details" length must be at least 2 characters long]]')},
                "evt": "ERROR", "nonce": nonce})
            return True
        args = message.get("args")
        problem = None
        if not isinstance(args, dict):
            problem = '"args" must be an object'
        elif not is_int(args.get("pid")):
            problem = 'child "pid" fails because ["pid" must be a number]'
        elif args.get("activity") is not None:
            problem = activity_error(args["activity"])
        if problem:
            self.send(OP_FRAME, {"cmd": cmd, "data": {"code": 4000, "message": problem}, "evt": "ERROR",
                                 "nonce": nonce})
            return True
        activity = args.get("activity")
        echo = None
        if activity is not None:
            echo = dict(activity)
            echo.update({"application_id": self.client_id, "name": "sonvey player", "flags": 0})
        with self.client.lock:
            self.client.accepted += 1
            self.client.activity = activity
        self.send(OP_FRAME, {"cmd": cmd, "data": echo, "evt": None, "nonce": nonce})
        return True


# ---------------------------------------------------------------- control port

class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sonveyplayer-discord-peer/1"
    # Headers and body go out in two writes: with Nagle's algorithm a kept-alive connection would
    # wait for the client's delayed acknowledgement (40 ms) on every answer after the first.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.server.peer.verbose:
            sys.stderr.write(f"[control] {fmt % args}\n")

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def do_DELETE(self):
        self.route("DELETE")

    def reply(self, status, obj):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def targets(self, body):
        peer = self.server.peer
        if "index" in body:
            client = peer.clients.get(body["index"])
            if client is None:
                raise ValueError(f"no client with index {body['index']}")
            return [client]
        return list(peer.clients.values())

    def route(self, method):
        peer = self.server.peer
        split = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(split.query))
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw) if raw else {}
            if not isinstance(body, dict):
                raise ValueError("the body must be a JSON object")
            route = (method, split.path)
            if route == ("GET", "/__health"):
                self.reply(200, {"ok": True, "folder": peer.folder, "clients": sorted(peer.clients)})
            elif route == ("GET", "/__frames"):
                index = int(query["index"]) if "index" in query else None
                self.reply(200, peer.record.entries(int(query.get("since", "0") or 0), index))
            elif route in (("DELETE", "/__frames"), ("POST", "/__frames/clear")):
                peer.record.clear()
                self.reply(200, {"frames": 0})
            elif route == ("GET", "/__clients"):
                self.reply(200, [c.summary() for c in peer.clients.values()])
            elif route == ("POST", "/__mode"):
                unknown = set(body) - MODE_KEYS
                if unknown:
                    raise ValueError(f"unknown members: {', '.join(sorted(unknown))}")
                if body.get("mode", "normal") not in MODES:
                    raise ValueError(f"mode must be one of {', '.join(sorted(MODES))}")
                behaviour = {k: v for k, v in body.items() if k != "index"}
                behaviour.setdefault("mode", "normal")
                for client in self.targets(body):
                    client.set_behaviour(behaviour)
                self.reply(200, {"ok": True})
            elif route == ("POST", "/__stop"):
                for client in self.targets(body):
                    client.stop()
                self.reply(200, {"ok": True})
            elif route == ("POST", "/__start"):
                for client in self.targets(body):
                    client.start()
                self.reply(200, {"ok": True})
            elif route == ("POST", "/__restart"):
                # Discord restarting: its connections end, the socket is gone for `down` seconds.
                down = float(body.get("down", 0))
                for client in self.targets(body):
                    client.stop()
                    if down > 0:
                        threading.Timer(down, client.start).start()
                    else:
                        client.start()
                self.reply(200, {"ok": True})
            elif route == ("POST", "/__close"):
                close = {"code": body.get("code", 1000), "message": body.get("message", "Connection closed")}
                for client in self.targets(body):
                    client.drop_connections(close)
                self.reply(200, {"ok": True})
            elif route == ("POST", "/__hangup"):
                for client in self.targets(body):
                    client.drop_connections()
                self.reply(200, {"ok": True})
            else:
                self.reply(404, {"message": "no such control endpoint"})
        except (ValueError, KeyError, TypeError) as exc:
            self.reply(400, {"message": str(exc)})


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, peer):
        self.peer = peer
        super().__init__(address, ControlHandler)


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Local Discord IPC peer for tests.")
    ap.add_argument("--dir", required=True, help="folder of the sockets (the player's XDG_RUNTIME_DIR)")
    ap.add_argument("--index", type=int, action="append", default=[],
                    help="pipe index to serve (0-9), one per Discord client; may repeat; default 0")
    ap.add_argument("--client-id", action="append", default=[],
                    help="application ids accepted; default: any id of 17 to 20 digits")
    ap.add_argument("--mode", default="normal", choices=sorted(MODES), help="behaviour at start")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--control-port", type=int, default=0, help="control HTTP port; 0 picks a free one")
    ap.add_argument("--stopped", action="store_true", help="start with no socket listening")
    ap.add_argument("--verbose", action="store_true")
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    indexes = args.index or [0]
    if any(not 0 <= i <= 9 for i in indexes):
        print("pipe indexes are 0 to 9", file=sys.stderr)
        return 2
    os.makedirs(args.dir, exist_ok=True)
    peer = Peer(os.path.abspath(args.dir), indexes, args.client_id, args.mode, args.verbose)
    try:
        control = ControlServer((args.host, args.control_port), peer)
        if not args.stopped:
            for client in peer.clients.values():
                client.start()
    except OSError as exc:
        print(f"cannot listen: {exc}", file=sys.stderr)
        return 1
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    threading.Thread(target=control.serve_forever, daemon=True).start()
    print(f"control on http://{args.host}:{control.server_address[1]}", flush=True)
    for client in peer.clients.values():
        print(f"pipe {client.index} at {client.path}", flush=True)
    stop.wait()
    # The control server's thread ends with the process; waiting out its poll would only slow the end.
    for client in peer.clients.values():
        client.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
