#!/usr/bin/env python3
"""Local Last.fm web service: the API 2.0 calls the player makes, and the authorisation page.

The API answers at http://HOST:PORT/2.0/ as Last.fm does: every call's api_sig is checked (MD5 of
the parameters sorted by name, names and values run together, then the shared secret), the
desktop authorisation flow hands out tokens that the listener approves on the page at
/api/auth/?api_key=...&token=... and trades them for session keys, and track.updateNowPlaying and
track.scrobble (one, or a batch of up to 50 in the array notation) are taken, ignored or refused
with Last.fm's errors and texts. Tests script faults (errors 11, 16, 29 and others, stalls, dropped
connections, non-JSON answers, ignored scrobbles) through POST /__faults and read what arrived
through /__requests and /__scrobbles; see tools/README.md.
"""

import argparse
import hashlib
import html
import json
import os
import secrets
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEMO_API_KEY = "3b6f0e2d9c8a47f1b5e4d3c2a1f0e9d8"
DEMO_SECRET = "7c1e5a9b3d2f4c6e8a0b1d3f5e7c9a2b"
DEMO_USER = "zephra_listener"
LOG_LIMIT = 20000
MAX_BATCH = 50
TOO_OLD = 14 * 24 * 3600
RULE_KEYS = {"call", "http_method", "times", "skip", "delay", "drop", "status", "body", "error", "message",
             "ignore", "content_type"}

ERRORS = {
    2: ("Invalid service - This service does not exist", 400),
    3: ("Invalid Method - No method with that name in this package", 400),
    4: ("Invalid authentication token supplied", 403),
    6: ("Invalid parameters - Your request is missing a required parameter", 400),
    8: ("Operation failed - Most likely the backend service failed. Please try again.", 500),
    9: ("Invalid session key - Please re-authenticate", 403),
    10: ("Invalid API key - You must be granted a valid key by last.fm", 403),
    11: ("Service Offline - This service is temporarily offline. Try again later.", 503),
    13: ("Invalid method signature supplied", 403),
    14: ("Unauthorized Token - This token has not been authorized", 403),
    15: ("This token has expired", 403),
    16: ("There was a temporary error processing your request. Please try again", 500),
    26: ("Suspended API key - Access for your account has been suspended, please contact Last.fm", 403),
    29: ("Rate Limit Exceeded - Your IP has made too many requests in a short period", 429),
}
IGNORED = {
    1: "Artist was ignored",
    2: "Track was ignored",
    3: "Timestamp was too old",
    4: "Timestamp was too new",
    5: "Daily scrobble limit exceeded",
}


def compact(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def signature(params, secret):
    """Last.fm's api_sig: every parameter but format, callback and api_sig, by name."""
    text = "".join(f"{name}{params[name]}" for name in sorted(params)
                   if name not in ("format", "callback", "api_sig"))
    return hashlib.md5((text + secret).encode("utf-8")).hexdigest()


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


class ApiError(Exception):
    def __init__(self, code, message=None):
        super().__init__(code)
        self.code = code
        self.message = message or ERRORS.get(code, ("Error", 400))[0]
        self.status = ERRORS.get(code, ("", 400))[1]


# ---------------------------------------------------------------- shared state

class FaultBook:
    """Fault rules, consumed in order; the first matching rule with uses left applies."""

    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []

    @staticmethod
    def validate(rules):
        if isinstance(rules, dict):
            rules = [rules]
        if not isinstance(rules, list) or not all(isinstance(r, dict) for r in rules):
            raise ValueError("fault rules must be a JSON object or a list of objects")
        out = []
        for rule in rules:
            unknown = set(rule) - RULE_KEYS
            if unknown:
                raise ValueError(f"unknown fault rule members: {', '.join(sorted(unknown))}")
            for key in ("times", "skip"):
                if rule.get(key) is not None and not (is_int(rule[key]) and rule[key] >= 0):
                    raise ValueError(f'fault rule "{key}" must be a whole number of at least 0')
            for key in ("error", "ignore", "status"):
                if key in rule and not is_int(rule[key]):
                    raise ValueError(f'fault rule "{key}" must be a whole number')
            if "delay" in rule and not (isinstance(rule["delay"], (int, float)) and rule["delay"] >= 0):
                raise ValueError('fault rule "delay" must be a number of seconds')
            if rule.get("drop") not in (None, False, True, "reset"):
                raise ValueError('fault rule "drop" must be true, false or "reset"')
            stored = dict(rule)
            stored["left"] = rule.get("times")
            stored["skip_left"] = rule.get("skip", 0)
            stored["hits"] = 0
            out.append(stored)
        return out

    def replace(self, rules, append=False):
        checked = self.validate(rules)
        with self._lock:
            self._rules = (self._rules if append else []) + checked
            return len(self._rules)

    def snapshot(self):
        with self._lock:
            return [dict(r) for r in self._rules]

    def take(self, call, http_method):
        with self._lock:
            for rule in self._rules:
                if rule.get("call") and rule["call"] != call:
                    continue
                if rule.get("http_method") and rule["http_method"].upper() != http_method:
                    continue
                if rule["left"] is not None and rule["left"] <= 0:
                    continue
                if rule["skip_left"] > 0:
                    rule["skip_left"] -= 1
                    continue
                if rule["left"] is not None:
                    rule["left"] -= 1
                rule["hits"] += 1
                return {k: v for k, v in rule.items() if k not in ("left", "skip_left", "hits")}
        return None


class State:
    def __init__(self, keys, user, state_file, verbose):
        self.lock = threading.Lock()
        self.keys = dict(keys)
        self.user = user
        self.state_file = state_file
        self.verbose = verbose
        self.faults = FaultBook()
        self.log = []
        self.seq = 0
        self.tokens = {}    # token -> {api_key, created, approved_by, used}
        self.sessions = {}  # key -> {user, api_key, revoked}
        self.scrobbles = []
        self.now_playing = []
        self.load()

    # The tokens, sessions and scrobbles survive a restart when a state file is given.
    def load(self):
        if not self.state_file:
            return
        try:
            with open(self.state_file, encoding="utf-8") as handle:
                saved = json.load(handle)
        except FileNotFoundError:
            return
        self.tokens = saved.get("tokens", {})
        self.sessions = saved.get("sessions", {})
        self.scrobbles = saved.get("scrobbles", [])

    def save(self):
        if not self.state_file:
            return
        data = {"tokens": self.tokens, "sessions": self.sessions, "scrobbles": self.scrobbles}
        temporary = self.state_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as handle:
            json.dump(data, handle, ensure_ascii=False)
        os.replace(temporary, self.state_file)

    def add_log(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.log.append(entry)
            if len(self.log) > LOG_LIMIT:
                del self.log[: len(self.log) - LOG_LIMIT]
        return entry

    def approve(self, token, user=None):
        with self.lock:
            info = self.tokens.get(token)
            if info is None:
                return False
            info["approved_by"] = user or self.user
            self.save()
            return True

    def add_session(self, key, user, api_key):
        with self.lock:
            self.sessions[key] = {"user": user, "api_key": api_key, "revoked": False}
            self.save()


# ---------------------------------------------------------------- the API

def require(params, name):
    value = params.get(name)
    if value is None or value == "":
        raise ApiError(6, f"Invalid parameters - Your request is missing a required parameter ({name})")
    return value


def text_entry(value):
    return {"corrected": "0", "#text": value or ""}


def session_user(state, params, api_key):
    key = params.get("sk")
    if not key:
        raise ApiError(9)
    with state.lock:
        info = state.sessions.get(key)
    if info is None or info.get("revoked") or info.get("api_key") != api_key:
        raise ApiError(9)
    return info["user"]


def scrobble_items(params):
    """The scrobbles of a call: plain parameters, or the array notation artist[0], track[0], ..."""
    if "artist" in params or "track" in params or "timestamp" in params:
        return [{name: params.get(name) for name in ("artist", "track", "timestamp", "album", "duration",
                                                      "albumArtist", "trackNumber", "mbid", "chosenByUser")}]
    indexes = set()
    for name in params:
        if "[" in name and name.endswith("]"):
            base, _, rest = name.partition("[")
            number = rest[:-1]
            if number.isdigit():
                indexes.add(int(number))
    items = []
    for i in sorted(indexes):
        items.append({name: params.get(f"{name}[{i}]") for name in ("artist", "track", "timestamp", "album",
                                                                     "duration", "albumArtist")})
    return items


def handle_call(state, method, params, http_method, rule):
    call = params.get("method")
    if not call:
        raise ApiError(3)
    api_key = params.get("api_key")
    secret = state.keys.get(api_key or "")
    if secret is None:
        raise ApiError(10)
    given = params.get("api_sig")
    if not given or given != signature(params, secret):
        raise ApiError(13)
    if call == "auth.getToken":
        token = secrets.token_hex(16)
        with state.lock:
            state.tokens[token] = {"api_key": api_key, "created": time.time(), "approved_by": None, "used": False}
            state.save()
        return {"token": token}
    if call == "auth.getSession":
        token = require(params, "token")
        with state.lock:
            info = state.tokens.get(token)
            if info is None or info["api_key"] != api_key:
                raise ApiError(4)
            if info["used"]:
                raise ApiError(15)
            if not info["approved_by"]:
                raise ApiError(14)
            info["used"] = True
            key = secrets.token_hex(16)
            state.sessions[key] = {"user": info["approved_by"], "api_key": api_key, "revoked": False}
            state.save()
            return {"session": {"name": info["approved_by"], "key": key, "subscriber": 0}}
    if call in ("track.updateNowPlaying", "track.scrobble") and http_method != "POST":
        raise ApiError(3, "Invalid Method - This method requires a POST request")
    if call == "track.updateNowPlaying":
        user = session_user(state, params, api_key)
        artist = require(params, "artist")
        track = require(params, "track")
        entry = {"user": user, "artist": artist, "track": track, "album": params.get("album"),
                 "duration": params.get("duration"), "received": time.time()}
        with state.lock:
            state.now_playing.append(entry)
        return {"nowplaying": {"artist": text_entry(artist), "track": text_entry(track),
                               "album": text_entry(params.get("album")), "albumArtist": text_entry(""),
                               "ignoredMessage": {"code": "0", "#text": ""}}}
    if call == "track.scrobble":
        user = session_user(state, params, api_key)
        items = scrobble_items(params)
        if not items:
            raise ApiError(6)
        if len(items) > MAX_BATCH:
            raise ApiError(6, f"Invalid parameters - At most {MAX_BATCH} scrobbles in one request")
        for item in items:
            require(item, "artist")
            require(item, "track")
            require(item, "timestamp")
        now = time.time()
        answers = []
        accepted = ignored = 0
        for item in items:
            try:
                stamp = int(item["timestamp"])
            except ValueError:
                raise ApiError(6, "Invalid parameters - timestamp must be a whole number") from None
            code = 0
            if rule and rule.get("ignore"):
                code = rule["ignore"]
            elif stamp < now - TOO_OLD:
                code = 3
            elif stamp > now + 300:
                code = 4
            if code:
                ignored += 1
                why = rule.get("message", IGNORED.get(code, "")) if rule and rule.get("ignore") else IGNORED.get(code, "")
            else:
                accepted += 1
                why = ""
                with state.lock:
                    state.scrobbles.append({"user": user, "artist": item["artist"], "track": item["track"],
                                            "album": item.get("album"), "timestamp": stamp,
                                            "duration": item.get("duration"), "batch": len(items),
                                            "received": now})
            answers.append({"artist": text_entry(item["artist"]), "album": text_entry(item.get("album")),
                            "track": text_entry(item["track"]), "albumArtist": text_entry(item.get("albumArtist")),
                            "timestamp": str(stamp), "ignoredMessage": {"code": str(code), "#text": why}})
        with state.lock:
            state.save()
        return {"scrobbles": {"scrobble": answers[0] if len(answers) == 1 else answers,
                              "@attr": {"ignored": ignored, "accepted": accepted}}}
    raise ApiError(3)


# ---------------------------------------------------------------- the authorisation page

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>{title} | Last.fm</title></head>
<body><main>
<h1>{title}</h1>
{content}
</main></body></html>
"""


def auth_page(state, query):
    api_key = query.get("api_key", "")
    token = query.get("token", "")
    if api_key not in state.keys:
        return 400, PAGE.format(title="Invalid API key", content="<p>This application's key is not valid.</p>")
    with state.lock:
        info = state.tokens.get(token)
    if info is None or info["api_key"] != api_key:
        return 400, PAGE.format(title="Invalid token", content="<p>This token is not valid.</p>")
    content = (
        f'<p class="app">An application (key {html.escape(api_key)}) would like to connect to your '
        f'Last.fm account <b class="user">{html.escape(state.user)}</b>.</p>\n'
        f'<form method="post" action="/api/auth/">\n'
        f'<input type="hidden" name="api_key" value="{html.escape(api_key)}">\n'
        f'<input type="hidden" name="token" value="{html.escape(token)}">\n'
        f'<label>account <input name="user" value="{html.escape(state.user)}"></label>\n'
        f'<button name="decision" value="allow">Yes, allow access</button>\n'
        f'<button name="decision" value="deny">No, thanks</button>\n'
        f'</form>')
    return 200, PAGE.format(title="Connect application", content=content)


def auth_decision(state, form):
    token = form.get("token", "")
    if form.get("decision") != "allow":
        return 200, PAGE.format(title="Access denied", content="<p>The application was not connected.</p>")
    if not state.approve(token, form.get("user") or None):
        return 400, PAGE.format(title="Invalid token", content="<p>This token is not valid.</p>")
    return 200, PAGE.format(title="Application authenticated",
                            content="<p>You have granted permission. You can close this window.</p>")


# ---------------------------------------------------------------- HTTP

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sonveyplayer-lastfm-double/1"
    timeout = 300
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.server.state.verbose:
            sys.stderr.write(f"[lastfm] {self.address_string()} {fmt % args}\n")

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def send(self, status, body, content_type="application/json; charset=utf-8"):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(data)

    def read_form(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        return raw, dict(urllib.parse.parse_qsl(raw.decode("utf-8", "replace"), keep_blank_values=True))

    def dispatch(self, method):
        state = self.server.state
        split = urllib.parse.urlsplit(self.path)
        try:
            if split.path.startswith("/__"):
                self.control(method, split)
            elif split.path in ("/2.0/", "/2.0"):
                self.api(method, split)
            elif split.path in ("/api/auth/", "/api/auth"):
                if method == "POST":
                    _, form = self.read_form()
                    status, page = auth_decision(state, form)
                else:
                    status, page = auth_page(state, dict(urllib.parse.parse_qsl(split.query)))
                self.send(status, page, "text/html; charset=utf-8")
            else:
                self.send(404, PAGE.format(title="Page not found", content=""), "text/html; charset=utf-8")
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True

    def api(self, method, split):
        state = self.server.state
        params = dict(urllib.parse.parse_qsl(split.query, keep_blank_values=True))
        if method == "POST":
            _, form = self.read_form()
            params.update(form)
        entry = state.add_log({"http_method": method, "call": params.get("method"), "params": params,
                               "user_agent": self.headers.get("User-Agent"),
                               "content_type": self.headers.get("Content-Type"),
                               "status": None, "error": None, "fault": None, "time": time.time()})
        rule = state.faults.take(params.get("method"), method)
        if rule:
            entry["fault"] = rule
            if rule.get("delay"):
                time.sleep(float(rule["delay"]))
            if rule.get("drop"):
                self.close_connection = True
                if rule["drop"] == "reset":
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                entry["status"] = 0
                return
            if rule.get("error"):
                code = rule["error"]
                message = rule.get("message") or ERRORS.get(code, ("Error", 400))[0]
                status = rule.get("status") or ERRORS.get(code, ("", 400))[1]
                entry.update(status=status, error=code)
                self.send(status, compact({"message": message, "error": code}))
                return
            if rule.get("status") or "body" in rule:
                status = rule.get("status", 200)
                body = rule.get("body", "")
                data = body.encode("utf-8") if isinstance(body, str) else compact(body)
                entry["status"] = status
                self.send(status, data, rule.get("content_type", "text/html; charset=utf-8"))
                return
        try:
            answer = handle_call(state, method, params, method, rule)
        except ApiError as err:
            entry.update(status=err.status, error=err.code)
            self.send(err.status, compact({"message": err.message, "error": err.code}))
            return
        entry["status"] = 200
        if params.get("format") != "json":
            self.send(200, '<?xml version="1.0" encoding="UTF-8"?>\n<lfm status="ok"></lfm>\n',
                      "text/xml; charset=utf-8")
            return
        self.send(200, compact(answer))

    # -- control endpoints (never faulted, never logged)

    def control(self, method, split):
        state = self.server.state
        query = dict(urllib.parse.parse_qsl(split.query))
        raw, _ = self.read_form() if method in ("POST", "DELETE") else (b"", {})
        route = (method, split.path)
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            self.send(400, compact({"message": "the body must be JSON"}))
            return
        if route == ("GET", "/__health"):
            self.send(200, compact({"ok": True, "keys": len(state.keys)}))
        elif route == ("POST", "/__faults"):
            try:
                count = state.faults.replace(body if body is not None else [], append=query.get("append") == "1")
            except ValueError as exc:
                self.send(400, compact({"message": str(exc)}))
                return
            self.send(200, compact({"rules": count}))
        elif route == ("GET", "/__faults"):
            self.send(200, compact(state.faults.snapshot()))
        elif route in (("DELETE", "/__faults"), ("POST", "/__faults/clear")):
            state.faults.replace([])
            self.send(200, compact({"rules": 0}))
        elif route == ("GET", "/__requests"):
            since = int(query.get("since", "0") or 0)
            with state.lock:
                entries = [dict(e) for e in state.log if e["seq"] > since]
            self.send(200, compact(entries))
        elif route in (("DELETE", "/__requests"), ("POST", "/__requests/clear")):
            with state.lock:
                state.log = []
            self.send(200, compact({"requests": 0}))
        elif route == ("GET", "/__scrobbles"):
            with state.lock:
                self.send(200, compact(list(state.scrobbles)))
        elif route in (("DELETE", "/__scrobbles"), ("POST", "/__scrobbles/clear")):
            with state.lock:
                state.scrobbles = []
                state.now_playing = []
                state.save()
            self.send(200, compact({"scrobbles": 0}))
        elif route == ("GET", "/__nowplaying"):
            with state.lock:
                self.send(200, compact(list(state.now_playing)))
        elif route == ("GET", "/__tokens"):
            with state.lock:
                self.send(200, compact(state.tokens))
        elif route == ("GET", "/__sessions"):
            with state.lock:
                self.send(200, compact(state.sessions))
        elif route == ("POST", "/__approve"):
            body = body or {}
            token = body.get("token")
            if token is None:
                with state.lock:
                    waiting = [t for t, info in state.tokens.items() if not info["approved_by"]]
                token = waiting[-1] if waiting else ""
            ok = state.approve(token, body.get("user"))
            self.send(200 if ok else 404, compact({"ok": ok, "token": token}))
        elif route == ("POST", "/__revoke"):
            body = body or {}
            with state.lock:
                for key, info in state.sessions.items():
                    if body.get("key") in (None, key) and body.get("user") in (None, info["user"]):
                        info["revoked"] = True
                state.save()
            self.send(200, compact({"ok": True}))
        elif route == ("POST", "/__session"):
            # A session made without the browser: {"key": ..., "user": ..., "api_key": ...}.
            body = body or {}
            key = body.get("key") or secrets.token_hex(16)
            state.add_session(key, body.get("user") or state.user, body.get("api_key") or next(iter(state.keys)))
            self.send(200, compact({"key": key}))
        else:
            self.send(404, compact({"message": "no such control endpoint"}))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state):
        self.state = state
        super().__init__(address, Handler)


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Local Last.fm API 2.0 double with the authorisation page.")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=54324, help="0 picks a free one")
    ap.add_argument("--key", action="append", default=[],
                    help="API_KEY:SECRET accepted; may repeat; default the demo pair")
    ap.add_argument("--user", default=DEMO_USER, help="the account that approves tokens")
    ap.add_argument("--state", default=None, help="file that keeps tokens, sessions and scrobbles over restarts")
    ap.add_argument("--fault", action="append", default=[], help="fault rules as JSON (object or list)")
    ap.add_argument("--verbose", action="store_true")
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    keys = {}
    for pair in args.key or [f"{DEMO_API_KEY}:{DEMO_SECRET}"]:
        key, sep, secret = pair.partition(":")
        if not sep or not key or not secret:
            print(f"bad --key {pair!r}: expected API_KEY:SECRET", file=sys.stderr)
            return 2
        keys[key] = secret
    state = State(keys, args.user, args.state, args.verbose)
    try:
        for text in args.fault:
            state.faults.replace(json.loads(text), append=True)
    except ValueError as exc:
        print(f"bad --fault: {exc}", file=sys.stderr)
        return 2
    try:
        server = Server((args.host, args.port), state)
    except OSError as exc:
        print(f"cannot listen: {exc}", file=sys.stderr)
        return 1
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"listening on http://{args.host}:{server.server_address[1]}", flush=True)
    stop.wait()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
