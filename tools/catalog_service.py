#!/usr/bin/env python3
"""Local catalog service: PostgREST behind the gateway's key check, and a media host.

The catalog answers at http://HOST:PORT/rest/v1/<table>; the media host on
its own port serves the files of the demo catalog's media folder with HTTP
ranges (http://HOST:MEDIA_PORT/songs/..., /images/...). Tests script faults
at runtime through POST /__faults and read what the client sent through
GET /__requests; see tools/README.md for the rule format.
"""

import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import media_files
import postgrest_double
from postgrest_double import ApiError

# The demo anonymous key: a JWT-shaped token of 169 characters, as the real service's key is.
DEMO_KEY = ("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJpc3MiOiJzb252ZXlwbGF5ZXIiLCJyZWYiOiJkZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjIwMDAwMDAwMDB9."
            "tys4VOVgLCst2m6GsrWNimgQFbo_IryVyo_BCVw9MTw")
REST_PREFIX = "/rest/v1/"
LOG_LIMIT = 20000
RULE_KEYS = {"path", "host", "method", "times", "skip", "status", "body", "headers", "delay", "drop",
             "stall_body", "omit_content_range", "star_total", "rate", "cut_body", "no_length",
             "huge_body", "repeat_page", "total_ahead", "no_cors"}
GATEWAY_NO_KEY = {"message": "No API key found in request",
                  "hint": "No `apikey` request header or url param was found."}
GATEWAY_BAD_KEY = {"message": "Invalid API key",
                   "hint": "Double check your Supabase `anon` or `service_role` API key."}


def compact(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def default_fault_body(status):
    """What the real stack answers with for these statuses."""
    if status == 400:
        return postgrest_double.parse_error("filter", "injected").body()
    if status == 401:
        return compact(GATEWAY_BAD_KEY)
    if status == 500:
        return ApiError(500, "XX000", "internal error").body()
    if status == 503:
        return ApiError(503, "PGRST001", "Database client error. Retrying the connection.",
                        "no connection to the server").body()
    if status == 502:
        return compact({"message": "An invalid response was received from the upstream server"})
    if status == 504:
        return compact({"message": "The upstream server is timing out"})
    try:
        phrase = HTTPStatus(status).phrase
    except ValueError:
        phrase = "error"
    return compact({"message": phrase})


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


class FillerBody:
    """A JSON array of `size` bytes, blanks between its brackets, made as it is read: a body of
    any size without holding it."""

    def __init__(self, size):
        self.size = max(size, 2)
        self.at = 0

    def seek(self, offset):
        self.at = offset

    def read(self, count):
        end = min(self.size, self.at + count)
        chunk = bytearray(b" " * (end - self.at))
        if chunk and self.at == 0:
            chunk[0] = ord("[")
        if chunk and end == self.size:
            chunk[-1] = ord("]")
        self.at = end
        return bytes(chunk)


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
            if rule.get("host", "rest") not in ("rest", "media", "any"):
                raise ValueError('fault rule "host" must be "rest", "media" or "any"')
            if "status" in rule and not (is_int(rule["status"]) and 100 <= rule["status"] <= 599):
                raise ValueError('fault rule "status" must be an HTTP status code')
            for key in ("times", "skip", "cut_body", "huge_body", "total_ahead"):
                if rule.get(key) is not None and not (is_int(rule[key]) and rule[key] >= 0):
                    raise ValueError(f'fault rule "{key}" must be a whole number of at least 0')
            for key in ("delay", "stall_body", "rate"):
                if key in rule and not (isinstance(rule[key], (int, float)) and not isinstance(rule[key], bool)
                                        and rule[key] >= 0):
                    raise ValueError(f'fault rule "{key}" must be a number of seconds')
            for key in ("path", "method"):
                if key in rule and not isinstance(rule[key], str):
                    raise ValueError(f'fault rule "{key}" must be a text')
            if rule.get("drop") not in (None, False, True, "reset"):
                raise ValueError('fault rule "drop" must be true, false or "reset"')
            if not isinstance(rule.get("headers") or {}, dict):
                raise ValueError('fault rule "headers" must be an object')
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

    def clear(self):
        with self._lock:
            self._rules = []

    def snapshot(self):
        with self._lock:
            return [dict(r) for r in self._rules]

    def take(self, host, method, target):
        decoded = urllib.parse.unquote(target)
        with self._lock:
            for index, rule in enumerate(self._rules):
                if rule.get("host", "rest") not in (host, "any"):
                    continue
                if rule.get("method") and rule["method"].upper() != method:
                    continue
                want = rule.get("path", "")
                if want not in target and want not in decoded:
                    continue
                if rule["left"] is not None and rule["left"] <= 0:
                    continue
                if rule["skip_left"] > 0:
                    rule["skip_left"] -= 1
                    continue
                if rule["left"] is not None:
                    rule["left"] -= 1
                rule["hits"] += 1
                applied = dict(rule)
                applied["index"] = index
                return applied
        return None


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []
        self._seq = 0

    def add(self, entry):
        with self._lock:
            self._seq += 1
            entry["seq"] = self._seq
            self._entries.append(entry)
            if len(self._entries) > LOG_LIMIT:
                del self._entries[: len(self._entries) - LOG_LIMIT]
        return entry

    def entries(self, since=0):
        with self._lock:
            return [dict(e) for e in self._entries if e["seq"] > since]

    def clear(self):
        with self._lock:
            self._entries = []


class State:
    def __init__(self, tables, media_root, key, max_rows, verbose):
        self.tables = tables
        self.media_root = media_root
        self.key = key
        self.max_rows = max_rows
        self.verbose = verbose
        self.faults = FaultBook()
        self.log = RequestLog()
        self.media_url = ""
        self._conn_lock = threading.Lock()
        self._conn_seq = 0

    def next_connection(self):
        with self._conn_lock:
            self._conn_seq += 1
            return self._conn_seq


class HeaderView:
    """Case-insensitive header access in the shape postgrest_double expects."""

    def __init__(self, message):
        self._message = message

    def get(self, name):
        return self._message.get(name)

    def get_all(self, name):
        return self._message.get_all(name) or []


class FirstPageHeaders(HeaderView):
    """The request's headers with its `Range` moved to the first rows: every page is the first."""

    def get(self, name):
        value = super().get(name)
        if name.lower() != "range" or not value:
            return value
        lower, _, upper = value.strip().partition("-")
        if not (lower.isdigit() and upper.isdigit()):
            return value
        return f"0-{int(upper) - int(lower)}"


def restated_range(headers, asked_range, total_ahead):
    """`Content-Range` naming the rows asked for, and with `total_ahead` a total that many rows
    beyond them: a service whose count grows as fast as it is paged."""
    out = []
    for name, value in headers:
        if name == "Content-Range":
            rows_text, _, total = value.partition("/")
            first, _, last = rows_text.partition("-")
            lower = (asked_range or "0-").strip().partition("-")[0]
            if first.isdigit() and last.isdigit() and lower.isdigit():
                count = int(last) - int(first) + 1
                rows_text = f"{int(lower)}-{int(lower) + count - 1}"
                if total_ahead is not None:
                    total = str(int(lower) + count + total_ahead)
            value = f"{rows_text}/{total}"
        out.append((name, value))
    return out


# ---------------------------------------------------------------- handlers

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sonveyplayer-catalog-double/1"
    timeout = 300  # idle keep-alive connections end after this
    # Headers and body go out in separate writes; with Nagle's algorithm the body then waits for the
    # client's delayed ACK, about 40 ms per request on a kept-alive connection.
    disable_nagle_algorithm = True
    host_kind = "rest"

    def setup(self):
        super().setup()
        self.state = self.server.state
        self.conn_id = self.state.next_connection()

    def log_message(self, fmt, *args):
        if self.state.verbose:
            sys.stderr.write(f"[{self.host_kind}] {self.address_string()} {fmt % args}\n")

    # Every method goes through one dispatcher so faults and logging see all of them.
    def do_GET(self):
        self.dispatch("GET")

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_OPTIONS(self):
        self.dispatch("OPTIONS")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def dispatch(self, method):
        # One handler serves every request of a kept-alive connection: reset per request.
        self.method = method
        self.stall = None
        self.entry = None
        self.rule = {}
        try:
            if self.host_kind == "rest" and self.path.startswith("/__"):
                self.control(method)
                return
            self.entry = self.state.log.add({
                "host": self.host_kind, "conn": self.conn_id, "method": method, "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()}, "status": None,
                "fault": None, "time": time.time(),
            })
            if method in ("POST", "PUT", "PATCH", "DELETE"):
                self.read_body()  # unread, it would be taken for the next request
            rule = self.state.faults.take(self.host_kind, method, self.path)
            if rule is not None and self.apply_fault(rule):
                return
            self.rule = rule or {}
            self.stall = self.rule.get("stall_body")
            self.serve(method)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True

    def apply_fault(self, rule):
        """Run a rule's effects; True when the request has been answered (or dropped)."""
        self.entry["fault"] = {k: v for k, v in rule.items() if k not in ("left", "skip_left", "hits")}
        if rule.get("delay"):
            time.sleep(float(rule["delay"]))
        if rule.get("drop"):
            self.close_connection = True
            if rule["drop"] == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.entry["status"] = 0
            return True
        if rule.get("status"):
            status = rule["status"]
            body = rule.get("body")
            if body is None:
                data = default_fault_body(status)
            elif isinstance(body, str):
                data = body.encode("utf-8")
            else:
                data = compact(body)
            headers = [("Content-Type", "application/json; charset=utf-8")]
            headers += [(k, str(v)) for k, v in (rule.get("headers") or {}).items()]
            self.stall = rule.get("stall_body")
            self.send(status, headers, data)
            return True
        return False

    def send(self, status, headers, body, body_file=None):
        """Status, headers, then the body (bytes, or (file, offset, length) to stream)."""
        self.send_response(status)
        length = len(body) if body_file is None else body_file[2]
        for name, value in headers:
            self.send_header(name, value)
        # Without a length the body ends where the connection does, as HTTP/1.0 answers do.
        if self.rule.get("no_length"):
            self.close_connection = True
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if self.entry is not None:
            self.entry["status"] = status
        if self.stall:
            self.wfile.flush()
            time.sleep(float(self.stall))
        if self.method == "HEAD":
            return
        if body_file is None:
            self.wfile.write(body)
            return
        handle, offset, left = body_file
        handle.seek(offset)
        if self.rule.get("cut_body") is not None:
            # The connection drops after that many body bytes, short of the announced length.
            left = min(left, self.rule["cut_body"])
            self.close_connection = True
        rate = float(self.rule.get("rate") or 0)
        started, sent = time.monotonic(), 0
        while left > 0:
            chunk = handle.read(min(left, 1 << 16))
            if not chunk:
                break
            self.wfile.write(chunk)
            left -= len(chunk)
            sent += len(chunk)
            if self.entry is not None:
                self.entry["sent"] = sent
            if rate > 0:
                # A slow link: the body keeps to `rate` bytes per second on average.
                ahead = sent / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)

    def send_json(self, status, obj, extra=()):
        self.send(status, [("Content-Type", "application/json; charset=utf-8"), *extra], compact(obj))

    def cors_preflight(self):
        self.send(204, [("Access-Control-Allow-Origin", "*"),
                        ("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"),
                        ("Access-Control-Allow-Headers", "apikey, authorization, range, range-unit, prefer, "
                                                         "accept, content-type"),
                        ("Access-Control-Max-Age", "3600")], b"")

    # -- control endpoints (catalog port only; never faulted, never logged)

    def control(self, method):
        split = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(split.query))
        body = self.read_body()
        route = (method, split.path)
        if route == ("GET", "/__health"):
            table = self.state.tables.get("songs")
            self.send_json(200, {"ok": True, "songs": len(table.rows) if table else 0,
                                 "media": self.state.media_url})
        elif route == ("POST", "/__faults"):
            try:
                count = self.state.faults.replace(json.loads(body or b"[]"), append=query.get("append") == "1")
            except ValueError as exc:
                self.send_json(400, {"message": str(exc)})
                return
            self.send_json(200, {"rules": count})
        elif route == ("GET", "/__faults"):
            self.send_json(200, self.state.faults.snapshot())
        elif route == ("DELETE", "/__faults"):
            self.state.faults.clear()
            self.send_json(200, {"rules": 0})
        elif route == ("GET", "/__requests"):
            since = int(query.get("since", "0") or 0)
            self.send_json(200, self.state.log.entries(since))
        elif route == ("DELETE", "/__requests"):
            self.state.log.clear()
            self.send_json(200, {"requests": 0})
        else:
            self.send_json(404, {"message": "no such control endpoint"})


class RestHandler(Handler):
    host_kind = "rest"

    def serve(self, method):
        split = urllib.parse.urlsplit(self.path)
        if method == "OPTIONS":
            self.cors_preflight()
            return
        if not split.path.startswith(REST_PREFIX):
            self.send_json(404, {"message": "no Route matched with those values"})
            return
        refusal = self.key_refusal()
        if refusal is not None:
            status, body, extra = refusal
            self.send(status, [("Content-Type", "application/json; charset=utf-8"), *extra], body)
            return
        name = urllib.parse.unquote(split.path[len(REST_PREFIX):])
        table = self.state.tables.get(name)
        asked = HeaderView(self.headers)
        try:
            if table is None:
                raise ApiError(404, "42P01", f'relation "public.{name}" does not exist')
            if method not in ("GET", "HEAD"):
                raise ApiError(401, "42501", f"permission denied for table {name}")
            answer = postgrest_double.read(table, method, split.query,
                                           FirstPageHeaders(self.headers) if self.rule.get("repeat_page")
                                           else asked,
                                           max_rows=self.state.max_rows,
                                           star_total=bool(self.rule.get("star_total")))
        except ApiError as err:
            self.send(err.status, [("Content-Type", "application/json; charset=utf-8"), *err.headers],
                      b"" if method == "HEAD" else err.body())
            return
        headers = answer.headers
        if self.rule.get("repeat_page") or self.rule.get("total_ahead") is not None:
            headers = restated_range(headers, asked.get("range"), self.rule.get("total_ahead"))
        if self.rule.get("omit_content_range"):
            headers = [h for h in headers if h[0] != "Content-Range"]
        if self.rule.get("huge_body") is not None:
            size = self.rule["huge_body"]
            self.send(answer.status, headers, b"", body_file=(FillerBody(size), 0, max(size, 2)))
            return
        self.send(answer.status, headers, answer.body)

    def key_refusal(self):
        """The gateway's apikey check, then the bearer token check; None when both pass."""
        key = self.state.key
        apikey = self.headers.get("apikey")
        if not apikey:
            return 401, compact(GATEWAY_NO_KEY), []
        if apikey != key:
            return 401, compact(GATEWAY_BAD_KEY), []
        auth = self.headers.get("Authorization")
        if not auth:
            err = ApiError(401, "PGRST302", "Anonymous access is disabled")
            return 401, err.body(), [("WWW-Authenticate", "Bearer")]
        scheme, _, token = auth.strip().partition(" ")
        token = token.strip()
        if scheme.lower() == "bearer" and token == key:
            return None
        parts = token.count(".") + 1
        if scheme.lower() != "bearer" or parts != 3:
            message = f"JWSError (CompactDecodeError Invalid number of parts: Expected 3 parts; got {parts})"
        else:
            message = "JWSError JWSInvalidSignature"
        err = ApiError(401, "PGRST301", message)
        return 401, err.body(), [("WWW-Authenticate",
                                  f'Bearer error="invalid_token", error_description="{message}"')]


class MediaHandler(Handler):
    host_kind = "media"

    def serve(self, method):
        if method == "OPTIONS":
            self.cors_preflight()
            return
        # A host that does not share its files with other origins answers without the header.
        common = [] if self.rule.get("no_cors") else [("Access-Control-Allow-Origin", "*")]
        if method not in ("GET", "HEAD"):
            self.send(405, common + [("Allow", "GET, HEAD, OPTIONS"), ("Content-Type", "text/plain")],
                      b"method not allowed\n")
            return
        raw_path = urllib.parse.urlsplit(self.path).path
        found = media_files.resolve(self.state.media_root, raw_path)
        if found is None:
            body = compact({"statusCode": "404", "error": "not_found", "message": "Object not found"})
            self.send(404, common + [("Content-Type", "application/json")], body)
            return
        with open(found, "rb") as handle:
            st = os.fstat(handle.fileno())
            size = st.st_size
            range_header = self.headers.get("Range")
            if_range = self.headers.get("If-Range")
            if range_header and if_range and not media_files.if_range_matches(if_range, st):
                range_header = None
            chosen = media_files.byte_range(range_header, size)
            common += [("Accept-Ranges", "bytes"), ("ETag", media_files.etag(st)),
                       ("Last-Modified", media_files.last_modified(st))]
            if chosen == "unsatisfiable":
                self.send(416, common + [("Content-Range", f"bytes */{size}")], b"")
                return
            ctype = ("Content-Type", media_files.content_type(found))
            if chosen is None:
                self.send(200, common + [ctype], b"", body_file=(handle, 0, size))
                return
            first, last = chosen
            self.send(206, common + [ctype, ("Content-Range", f"bytes {first}-{last}/{size}")], b"",
                      body_file=(handle, first, last - first + 1))


# ---------------------------------------------------------------- start-up

class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, address, handler, state):
        self.state = state
        super().__init__(address, handler)


def load_tables(data_dir):
    path = Path(data_dir) / "songs.json"
    rows = json.loads(path.read_text(encoding="utf-8"))
    if not isinstance(rows, list) or not all(isinstance(r, dict) for r in rows):
        raise ValueError(f"{path}: expected a JSON array of row objects")
    return {"songs": postgrest_double.Table("songs", rows)}


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Local catalog service (PostgREST double) and media host.")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=54321, help="catalog port; 0 picks a free one")
    ap.add_argument("--media-port", type=int, default=None,
                    help="media host port; default PORT+1, or a free one when PORT is 0")
    ap.add_argument("--data", required=True, help="demo catalog folder (songs.json, media/)")
    ap.add_argument("--media", default=None, help="media folder; default DATA/media")
    ap.add_argument("--key", default=DEMO_KEY, help="the anonymous key the gateway accepts")
    ap.add_argument("--max-rows", type=int, default=1000, help="rows per answer at most (db-max-rows)")
    ap.add_argument("--fault", action="append", default=[], help="fault rules as JSON (object or list)")
    ap.add_argument("--verbose", action="store_true", help="log every request to stderr")
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    try:
        tables = load_tables(args.data)
    except (OSError, ValueError) as exc:
        print(f"cannot load the catalog: {exc}", file=sys.stderr)
        return 2
    media_root = args.media or str(Path(args.data) / "media")
    state = State(tables, media_root, args.key, args.max_rows or None, args.verbose)
    try:
        for text in args.fault:
            state.faults.replace(json.loads(text), append=True)
    except ValueError as exc:
        print(f"bad --fault: {exc}", file=sys.stderr)
        return 2

    media_port = args.media_port
    if media_port is None:
        media_port = 0 if args.port == 0 else args.port + 1
    try:
        rest = Server((args.host, args.port), RestHandler, state)
        media = Server((args.host, media_port), MediaHandler, state)
    except OSError as exc:
        print(f"cannot listen: {exc}", file=sys.stderr)
        return 1
    rest_url = f"http://{args.host}:{rest.server_address[1]}"
    state.media_url = f"http://{args.host}:{media.server_address[1]}"

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in (rest, media)]
    for t in threads:
        t.start()
    print(f"listening on {rest_url}", flush=True)
    print(f"media on {state.media_url}", flush=True)
    stop.wait()
    for s in (rest, media):
        s.shutdown()
        s.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
