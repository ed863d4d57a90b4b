"""Tests of the local catalog service, its media host and the demo catalog generator.

One service runs for the whole module on free ports with a small generated
catalog; each test talks to it over HTTP as the player would.
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOOLS))

import catalog_service  # noqa: E402
import postgrest_double  # noqa: E402

KEY = catalog_service.DEMO_KEY
AUTH = {"apikey": KEY, "Authorization": f"Bearer {KEY}"}
PAGING = {"Range-Unit": "items", "Prefer": "count=exact"}
AUDIO = bytes(range(256)) * 4  # 1024 bytes, every offset distinguishable
SERVICE = {}


def generate(out, songs, seed=7):
    subprocess.run([sys.executable, str(TOOLS / "demo_catalog.py"), "--out", str(out), "--songs", str(songs),
                    "--seed", str(seed), "--no-media"], check=True, stdout=subprocess.DEVNULL)
    return (Path(out) / "songs.json").read_bytes()


def setUpModule():
    tmp = Path(tempfile.mkdtemp(prefix="catalog-service-test-"))
    data = tmp / "data"
    generate(data, 60)
    media = data / "media"
    (media / "songs" / "era one").mkdir(parents=True)
    (media / "songs" / "era one" / "a b.mp3").write_bytes(AUDIO)
    (media / "songs" / "x.flac").write_bytes(b"fLaC" + b"\0" * 60)
    (media / "songs" / "x.m4a").write_bytes(b"\0" * 64)
    (media / "songs" / "x.ogg").write_bytes(b"OggS" + b"\0" * 60)
    (media / "images" / "covers").mkdir(parents=True)
    (media / "images" / "covers" / "era.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 56)
    (tmp / "outside.txt").write_text("not for the media host")
    os.symlink(tmp / "outside.txt", media / "songs" / "leak.mp3")

    proc = subprocess.Popen([sys.executable, str(TOOLS / "catalog_service.py"), "--data", str(data),
                             "--port", "0"], stdout=subprocess.PIPE, text=True)
    guard = threading.Timer(15, proc.kill)
    guard.start()
    first, second = proc.stdout.readline(), proc.stdout.readline()
    guard.cancel()
    m1 = re.fullmatch(r"listening on http://127\.0\.0\.1:(\d+)\n", first)
    m2 = re.fullmatch(r"media on http://127\.0\.0\.1:(\d+)\n", second)
    if not (m1 and m2):
        proc.kill()
        raise RuntimeError(f"service did not start: {first!r} {second!r}")
    rows = json.loads((data / "songs.json").read_text(encoding="utf-8"))
    SERVICE.update(proc=proc, tmp=tmp, rest=int(m1.group(1)), media=int(m2.group(1)),
                   rows=sorted(rows, key=lambda r: r["id"]))


def tearDownModule():
    proc = SERVICE.get("proc")
    if proc:
        proc.terminate()
        proc.wait(10)
        proc.stdout.close()
    shutil.rmtree(SERVICE.get("tmp", ""), ignore_errors=True)


def request(method, path, headers=None, port=None, timeout=5.0, body=None, conn=None):
    own = conn is None
    conn = conn or http.client.HTTPConnection("127.0.0.1", port or SERVICE["rest"], timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        data = resp.read()
        return resp.status, {k.lower(): v for k, v in resp.getheaders()}, data
    finally:
        if own:
            conn.close()


def rest(query, headers=None, table="songs", method="GET"):
    return request(method, f"/rest/v1/{table}?{query}", {**AUTH, **(headers or {})})


def control(method, path, obj=None):
    body = json.dumps(obj).encode() if obj is not None else None
    status, _, data = request(method, path, body=body)
    return status, json.loads(data)


def sm(row):
    meta = row["source_metadata"]
    return meta if isinstance(meta, dict) else {}


class QueryTests(unittest.TestCase):
    def test_select_with_aliases_and_json_paths(self):
        query = ("select=id,alt:source_metadata-%3EalternateTitles,"
                 "wtv:source_metadata-%3ElyricsWordTiming-%3Eversion,"
                 "source_metadata-%3E%3EdisplayCategory,title&order=id.asc")
        status, headers, body = rest(query)
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json; charset=utf-8")
        got = json.loads(body)
        want = []
        for row in SERVICE["rows"]:
            timing = sm(row).get("lyricsWordTiming")
            disp = sm(row).get("displayCategory")
            want.append({"id": row["id"], "alt": sm(row).get("alternateTitles"),
                         "wtv": timing.get("version") if isinstance(timing, dict) else None,
                         "displayCategory": disp if disp is None or isinstance(disp, str)
                         else postgrest_double.jsonb_text(disp),
                         "title": row["title"]})
        self.assertEqual(got, want)
        self.assertEqual([list(r) for r in got[:1]], [["id", "alt", "wtv", "displayCategory", "title"]])
        # json_agg's layout: compact rows, joined by ", \n ".
        self.assertTrue(body.startswith(b'[{"id":'))
        self.assertEqual(body.count(b"}, \n {"), len(got) - 1)

    def test_filters(self):
        rows = SERVICE["rows"]
        ids = [r["id"] for r in rows]
        a, b = ids[5], ids[20]
        cases = [
            ("lyrics=not.is.null&lyrics=neq.", lambda r: isinstance(r["lyrics"], str) and r["lyrics"] != ""),
            ("lyrics=is.null", lambda r: r["lyrics"] is None),
            (f"id=eq.{a}", lambda r: r["id"] == a),
            (f"id=neq.{a}", lambda r: r["id"] != a),
            (f"id=not.eq.{a}", lambda r: r["id"] != a),
            (f"id=gt.{a}&id=lte.{b}", lambda r: a < r["id"] <= b),
            (f"id=in.({a},{b})", lambda r: r["id"] in (a, b)),
            (f"id=not.in.({a},{b})", lambda r: r["id"] not in (a, b)),
        ]
        for query, keep in cases:
            with self.subTest(query=query):
                status, _, body = rest(f"select=id&order=id.asc&{query}")
                self.assertEqual(status, 200)
                self.assertEqual([r["id"] for r in json.loads(body)], [r["id"] for r in rows if keep(r)])

    def test_order(self):
        rows = SERVICE["rows"]
        with_ts = sorted((r for r in rows if r["created_at"]), key=lambda r: (r["created_at"], r["id"]))
        nulls = [r["id"] for r in rows if r["created_at"] is None]
        self.assertTrue(nulls, "the fixture needs rows without created_at")
        cases = [
            ("id.desc", [r["id"] for r in reversed(rows)]),
            ("created_at.asc,id.asc", [r["id"] for r in with_ts] + nulls),
            ("created_at.desc,id.asc", nulls + [r["id"] for r in sorted(
                with_ts, key=lambda r: (r["created_at"], -r["id"]), reverse=True)]),
            ("created_at.desc.nullslast,id.asc", [r["id"] for r in sorted(
                with_ts, key=lambda r: (r["created_at"], -r["id"]), reverse=True)] + nulls),
        ]
        for order, want in cases:
            with self.subTest(order=order):
                status, _, body = rest(f"select=id&order={order}")
                self.assertEqual(status, 200)
                self.assertEqual([r["id"] for r in json.loads(body)], want)

    def test_errors_are_postgrest_shaped(self):
        cases = [
            ("select=id,nope", "songs", 400, "42703", "column songs.nope does not exist"),
            ("select=id&nope=eq.1", "songs", 400, "42703", "column songs.nope does not exist"),
            ("select=id&order=nope.asc", "songs", 400, "42703", "column songs.nope does not exist"),
            ("select=id&id=eq.abc", "songs", 400, "22P02", 'invalid input syntax for type bigint: "abc"'),
            ("select=id&id=foo.1", "songs", 400, "PGRST100", None),
            ("select=id,albums(*)", "songs", 400, "PGRST200", None),
            ("select=id", "albums", 404, "42P01", 'relation "public.albums" does not exist'),
        ]
        for query, table, status, code, message in cases:
            with self.subTest(query=query, table=table):
                got_status, _, body = rest(query, table=table)
                err = json.loads(body)
                self.assertEqual((got_status, err["code"]), (status, code))
                self.assertEqual(list(err), ["code", "details", "hint", "message"])
                if message:
                    self.assertEqual(err["message"], message)

    def test_paging_answers(self):
        total = len(SERVICE["rows"])
        count = {"Prefer": "count=exact"}
        cases = [
            # headers, query, status, Content-Range, rows
            ({"Range": "0-999", **PAGING}, "", 200, f"0-{total - 1}/{total}", total),
            ({"Range": "0-9", **PAGING}, "", 206, f"0-9/{total}", 10),
            ({"Range": "50-99", **PAGING}, "", 206, f"50-{total - 1}/{total}", total - 50),
            ({"Range": f"{total}-{total + 9}", **PAGING}, "", 206, f"*/{total}", 0),
            ({"Range": "0-9"}, "", 200, "0-9/*", 10),
            ({"Range": "100-109"}, "", 200, "*/*", 0),
            ({"Range": "0-999", **PAGING}, "&id=eq.0", 200, "*/0", 0),
            ({}, "&id=eq.0", 200, "*/*", 0),
            ({}, "&limit=5&offset=10", 200, "10-14/*", 5),
            (count, "&limit=5&offset=10", 206, f"10-14/{total}", 5),
            ({"Range": "2-999"}, "&limit=3", 200, "2-2/*", 1),
        ]
        for headers, query, status, content_range, n in cases:
            with self.subTest(headers=headers, query=query):
                got_status, got_headers, body = rest("select=id&order=id.asc" + query, headers)
                self.assertEqual(got_status, status)
                self.assertEqual(got_headers.get("content-range"), content_range)
                self.assertEqual(len(json.loads(body)), n)
                if "Prefer" in headers:
                    self.assertEqual(got_headers.get("preference-applied"), "count=exact")

    def test_unsatisfiable_ranges(self):
        total = len(SERVICE["rows"])
        cases = [
            ({"Range": f"{total + 1}-{total + 100}", **PAGING}, f"*/{total}",
             f"An offset of {total + 1} was requested, but there are only {total} rows."),
            ({"Range": "5-2"}, None,
             "The lower boundary must be lower than or equal to the upper boundary in the Range header."),
        ]
        for headers, content_range, details in cases:
            with self.subTest(headers=headers):
                status, got_headers, body = rest("select=id&order=id.asc", headers)
                self.assertEqual(status, 416)
                self.assertEqual(got_headers.get("content-range"), content_range)
                self.assertEqual(json.loads(body), {"code": "PGRST103", "details": details, "hint": None,
                                                    "message": "Requested range not satisfiable"})

    def test_max_rows_caps_every_answer(self):
        table = postgrest_double.Table("songs", [{"id": i} for i in range(1, 26)])
        headers = HeaderDict({"range": "0-999", "prefer": "count=exact"})
        answer = postgrest_double.read(table, "GET", "select=id&order=id.asc", headers, max_rows=10)
        self.assertEqual((answer.status, dict(answer.headers)["Content-Range"]), (206, "0-9/25"))
        self.assertEqual(len(json.loads(answer.body)), 10)


class HeaderDict(dict):
    def get_all(self, name):
        return [self[name]] if name in self else []


class KeyCheckTests(unittest.TestCase):
    def test_demo_key_has_the_real_keys_shape(self):
        self.assertEqual(len(KEY), 169)
        self.assertRegex(KEY, r"^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$")

    def test_key_check(self):
        other = KEY[:-4] + "AAAA"
        cases = [
            ({}, 401, "No API key found in request"),
            ({"apikey": other, "Authorization": f"Bearer {KEY}"}, 401, "Invalid API key"),
            ({"apikey": KEY}, 401, "Anonymous access is disabled"),
            ({"apikey": KEY, "Authorization": f"Bearer {other}"}, 401, "JWSError JWSInvalidSignature"),
            ({"apikey": KEY, "Authorization": "Bearer nonsense"}, 401, None),
            ({"apikey": KEY, "Authorization": KEY}, 401, None),
            ({"apikey": KEY, "Authorization": f"bearer {KEY}"}, 200, None),
            (AUTH, 200, None),
        ]
        for headers, status, message in cases:
            with self.subTest(headers=headers):
                got, _, body = request("GET", "/rest/v1/songs?select=id&limit=1", headers)
                self.assertEqual(got, status)
                if message:
                    self.assertEqual(json.loads(body)["message"], message)


class FaultTests(unittest.TestCase):
    def setUp(self):
        control("DELETE", "/__faults")
        control("DELETE", "/__requests")

    tearDown = setUp

    def faults(self, rules):
        status, _ = control("POST", "/__faults", rules)
        self.assertEqual(status, 200)

    def test_status_rules_count_down(self):
        cases = [(503, 3, "PGRST001"), (500, 1, "XX000"), (400, 1, "PGRST100"), (401, 2, None)]
        for status, times, code in cases:
            with self.subTest(status=status):
                self.faults([{"status": status, "times": times}])
                for _ in range(times):
                    got, headers, body = rest("select=id&limit=1")
                    self.assertEqual(got, status)
                    err = json.loads(body)
                    self.assertEqual(err.get("code"), code)
                    if status == 401:
                        self.assertEqual(err["message"], "Invalid API key")
                self.assertEqual(rest("select=id&limit=1")[0], 200)

    def test_dropped_connection(self):
        for drop in (True, "reset"):
            with self.subTest(drop=drop):
                self.faults([{"drop": drop, "times": 1}])
                with self.assertRaises((http.client.RemoteDisconnected, ConnectionResetError)):
                    rest("select=id&limit=1")
                self.assertEqual(rest("select=id&limit=1")[0], 200)

    def test_stall_before_headers_passes_the_read_timeout(self):
        self.faults([{"delay": 1.0, "times": 1}])
        conn = http.client.HTTPConnection("127.0.0.1", SERVICE["rest"], timeout=0.3)
        try:
            conn.request("GET", "/rest/v1/songs?select=id&limit=1", headers=AUTH)
            with self.assertRaises(socket.timeout):
                conn.getresponse()
        finally:
            conn.close()
        self.assertEqual(rest("select=id&limit=1")[0], 200)

    def test_stall_after_headers(self):
        self.faults([{"stall_body": 1.0, "times": 1}])
        conn = http.client.HTTPConnection("127.0.0.1", SERVICE["rest"], timeout=0.3)
        try:
            conn.request("GET", "/rest/v1/songs?select=id&limit=1", headers=AUTH)
            resp = conn.getresponse()
            self.assertEqual(resp.status, 200)
            with self.assertRaises(socket.timeout):
                resp.read()
        finally:
            conn.close()

    def test_media_body_cut_short_or_sent_without_length(self):
        self.faults([{"host": "media", "cut_body": 100, "times": 1}])
        conn = http.client.HTTPConnection("127.0.0.1", SERVICE["media"], timeout=5)
        try:
            conn.request("GET", "/songs/era%20one/a%20b.mp3")
            resp = conn.getresponse()
            self.assertEqual(int(resp.getheader("content-length")), len(AUDIO))
            with self.assertRaises(http.client.IncompleteRead) as cut:
                resp.read()
            self.assertEqual(cut.exception.partial, AUDIO[:100])
        finally:
            conn.close()
        self.faults([{"host": "media", "no_length": True, "times": 1}])
        status, headers, data = request("GET", "/songs/era%20one/a%20b.mp3", port=SERVICE["media"])
        self.assertEqual((status, headers.get("content-length"), headers.get("connection")), (200, None, "close"))
        self.assertEqual(data, AUDIO)

    def test_media_host_that_refuses_other_origins(self):
        self.faults([{"host": "media", "path": "a%20b.mp3", "no_cors": True}])
        status, headers, data = request("GET", "/songs/era%20one/a%20b.mp3", port=SERVICE["media"])
        self.assertEqual((status, headers.get("access-control-allow-origin"), data), (200, None, AUDIO))
        self.faults([])
        _, headers, _ = request("GET", "/songs/era%20one/a%20b.mp3", port=SERVICE["media"])
        self.assertEqual(headers.get("access-control-allow-origin"), "*")

    def test_content_range_faults(self):
        cases = [({"omit_content_range": True}, 206, None), ({"star_total": True}, 200, "0-9/*")]
        for rule, status, content_range in cases:
            with self.subTest(rule=rule):
                self.faults([{**rule, "times": 1}])
                got, headers, body = rest("select=id&order=id.asc", {"Range": "0-9", **PAGING})
                self.assertEqual((got, headers.get("content-range")), (status, content_range))
                self.assertEqual(len(json.loads(body)), 10)

    def test_rules_match_path_skip_and_host(self):
        self.faults([{"path": "lyrics=not.is.null", "status": 500, "skip": 1, "times": 1},
                     {"host": "media", "status": 503}])
        lyric_query = "select=id&lyrics=not.is.null&lyrics=neq.&order=id.asc"
        self.assertEqual(rest("select=id&limit=1")[0], 200)
        self.assertEqual([rest(lyric_query)[0] for _ in range(3)], [200, 500, 200])
        self.assertEqual(request("GET", "/songs/x.ogg", port=SERVICE["media"])[0], 503)

    def test_bad_rules_are_refused(self):
        for rules in ({"stauts": 503}, {"host": "elsewhere"}, {"status": "503"}, {"times": "3"},
                      {"drop": "yes"}, [1, 2]):
            with self.subTest(rules=rules):
                self.assertEqual(control("POST", "/__faults", rules)[0], 400)

    def test_request_log_shows_what_the_client_sent(self):
        conn = http.client.HTTPConnection("127.0.0.1", SERVICE["rest"], timeout=5)
        try:
            for rng in ("0-9", "0-999"):
                request("GET", "/rest/v1/songs?select=id&order=id.asc",
                        {**AUTH, "Range": rng, **PAGING, "User-Agent": "sonveyplayer/2.1 (desktop)"}, conn=conn)
            request("GET", "/__nope", conn=conn)  # a control answer must not touch the entries before it
        finally:
            conn.close()
        _, log = control("GET", "/__requests")
        self.assertEqual([(e["method"], e["path"], e["headers"]["range"], e["status"]) for e in log],
                         [("GET", "/rest/v1/songs?select=id&order=id.asc", "0-9", 206),
                          ("GET", "/rest/v1/songs?select=id&order=id.asc", "0-999", 200)])
        for entry in log:
            self.assertEqual(entry["headers"]["apikey"], KEY)
            self.assertEqual(entry["headers"]["authorization"], f"Bearer {KEY}")
            self.assertEqual(entry["headers"]["prefer"], "count=exact")
            self.assertEqual(entry["headers"]["range-unit"], "items")
        self.assertEqual(log[0]["conn"], log[1]["conn"], "both requests on one kept-alive connection")


class MediaTests(unittest.TestCase):
    def get(self, path, headers=None, method="GET"):
        return request(method, path, headers, port=SERVICE["media"])

    def test_byte_ranges(self):
        n = len(AUDIO)
        cases = [
            (None, 200, None, AUDIO),
            ("bytes=0-9", 206, f"bytes 0-9/{n}", AUDIO[:10]),
            ("bytes=1000-", 206, f"bytes 1000-{n - 1}/{n}", AUDIO[1000:]),
            ("bytes=-10", 206, f"bytes {n - 10}-{n - 1}/{n}", AUDIO[-10:]),
            ("bytes=-5000", 206, f"bytes 0-{n - 1}/{n}", AUDIO),
            ("bytes=1020-5000", 206, f"bytes 1020-{n - 1}/{n}", AUDIO[1020:]),
            (f"bytes={n}-", 416, f"bytes */{n}", b""),
            ("bytes=-0", 416, f"bytes */{n}", b""),
            ("bytes=0-1,5-6", 200, None, AUDIO),
            ("bytes=9-3", 200, None, AUDIO),
            ("items=0-1", 200, None, AUDIO),
        ]
        for rng, status, content_range, body in cases:
            with self.subTest(range=rng):
                got, headers, data = self.get("/songs/era%20one/a%20b.mp3", {"Range": rng} if rng else {})
                self.assertEqual((got, headers.get("content-range")), (status, content_range))
                self.assertEqual(data, body)
                self.assertEqual(headers["accept-ranges"], "bytes")

    def test_if_range_keeps_or_drops_the_range(self):
        _, headers, _ = self.get("/songs/era%20one/a%20b.mp3")
        for if_range, status in ((headers["etag"], 206), ('"stale"', 200), (headers["last-modified"], 206)):
            with self.subTest(if_range=if_range):
                got, _, _ = self.get("/songs/era%20one/a%20b.mp3", {"Range": "bytes=0-9", "If-Range": if_range})
                self.assertEqual(got, status)

    def test_head_and_content_types(self):
        cases = [("/songs/era%20one/a%20b.mp3", "audio/mpeg"), ("/songs/x.flac", "audio/flac"),
                 ("/songs/x.m4a", "audio/mp4"), ("/songs/x.ogg", "audio/ogg"),
                 ("/images/covers/era.png", "image/png")]
        for path, ctype in cases:
            with self.subTest(path=path):
                status, headers, data = self.get(path, method="HEAD")
                self.assertEqual((status, headers["content-type"], data), (200, ctype, b""))
                self.assertGreater(int(headers["content-length"]), 0)

    def test_paths_outside_the_media_folder_are_refused(self):
        paths = ["/../songs.json", "/songs/../../songs.json", "/songs/%2e%2e/%2e%2e/songs.json",
                 "/songs/..%2f..%2fsongs.json", "/songs/era%20one%5c..%5c..%5c..%5csongs.json",
                 "/songs/leak.mp3", "/songs/missing.mp3", "/songs", "/songs/%00.mp3", "/songs/%ff.mp3"]
        for path in paths:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"not for the media host", body)


class GeneratorTests(unittest.TestCase):
    def test_same_seed_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            first = generate(Path(tmp) / "a", 150, seed=11)
            again = generate(Path(tmp) / "b", 150, seed=11)
            other = generate(Path(tmp) / "c", 150, seed=12)
        self.assertEqual(first, again)
        self.assertNotEqual(first, other)

    def test_catalog_misbehaves_like_the_real_one(self):
        with tempfile.TemporaryDirectory() as tmp:
            rows = json.loads(generate(Path(tmp), 1500, seed=3))
        self.assertTrue(all(len(r) == 23 for r in rows))
        eras = {r["era"].strip() for r in rows if isinstance(r["era"], str) and r["era"].strip()}
        self.assertEqual(len(eras), 12)
        categories = {r["source_category"] for r in rows}
        self.assertTrue({"unreleased", "released", "recording_session", "remasters", "miscellaneous",
                         "Recording_Session", "bootleg", "", None} <= categories)
        with_lyrics = [r for r in rows if isinstance(r["lyrics"], str) and r["lyrics"].strip()]
        self.assertTrue(0.4 < len(with_lyrics) / len(rows) < 0.6)

        def tested_text(r):
            meta = sm(r)
            return json.dumps([r[c] for c in ("title", "author", "producers", "engineers", "uploaded_by",
                                              "song_path", "image_path", "source", "recording_locations",
                                              "leak_type")] + [meta.get("displayCategory"),
                                                               meta.get("alternateTitles")]).lower()
        kinds = {
            "banned": lambda r: "qorvel" in tested_text(r),
            "stem": lambda r: str(sm(r).get("subcategory") or sm(r).get("subCategory") or "").lower() == "stem",
            "word timings": lambda r: isinstance(sm(r).get("lyricsWordTiming"), dict),
            "estimated": lambda r: sm(r).get("lyricsTimingEstimated") is True,
            "offset": lambda r: "lyricsTimingOffsetMs" in sm(r) or "lyrics_timing_offset_ms" in sm(r),
            "alt as list": lambda r: isinstance(sm(r).get("alternateTitles"), list),
            "alt as text": lambda r: isinstance(sm(r).get("alternateTitles"), str),
            "credits with CR LF": lambda r: isinstance(r["producers"], str) and "\r\n" in r["producers"],
            "labelled date": lambda r: isinstance(r["record_dates"], str) and r["record_dates"].startswith("Recorded:"),
            "impossible date": lambda r: r["record_dates"] == "2019-13-40" or "-13-40" in str(r["record_dates"]),
            "length text": lambda r: isinstance(r["length"], str) and re.fullmatch(r"\d+:\d\d", r["length"]),
            "seconds as text": lambda r: isinstance(r["duration_seconds"], str),
            "list for a text": lambda r: isinstance(r["producers"], list),
            "non-ASCII title": lambda r: isinstance(r["title"], str) and not r["title"].isascii(),
            "no created_at": lambda r: r["created_at"] is None,
            "metadata not an object": lambda r: r["source_metadata"] is not None
            and not isinstance(r["source_metadata"], dict),
        }
        for name, test in kinds.items():
            with self.subTest(kind=name):
                self.assertTrue(any(test(r) for r in rows))
        self.assertGreaterEqual(sum(1 for r in rows if kinds["banned"](r)), 5)
        stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?\+00:00$")
        self.assertTrue(all(stamp.match(r["created_at"]) for r in rows if r["created_at"]))


if __name__ == "__main__":
    unittest.main()
