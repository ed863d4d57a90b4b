"""The Discord IPC peer and the Last.fm double answer as the services they stand in for."""

import hashlib
import json
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

TOOLS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOOLS))

import discord_peer  # noqa: E402
import lastfm_service  # noqa: E402


def read_frame(sock):
    header = b""
    while len(header) < 8:
        header += sock.recv(8 - len(header))
    op, length = struct.unpack("<II", header)
    body = b""
    while len(body) < length:
        body += sock.recv(length - len(body))
    return op, json.loads(body) if body else {}


class DiscordPeerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.peer = discord_peer.Peer(self.dir.name, [0], ["1183471046927351808"], "normal", False)
        self.peer.clients[0].start()

    def tearDown(self):
        self.peer.clients[0].stop()
        self.dir.cleanup()

    def connect(self):
        sock = socket.socket(socket.AF_UNIX)
        sock.settimeout(5)
        sock.connect(self.peer.clients[0].path)
        self.addCleanup(sock.close)
        return sock

    def test_handshake_activity_and_errors(self):
        sock = self.connect()
        sock.sendall(discord_peer.frame(0, {"v": 1, "client_id": "1183471046927351808"}))
        op, ready = read_frame(sock)
        self.assertEqual((op, ready["cmd"], ready["evt"]), (1, "DISPATCH", "READY"))
        activity = {"type": 2, "details": "Glass Hours", "state": "Zephra", "instance": False}
        sock.sendall(discord_peer.frame(1, {"cmd": "SET_ACTIVITY", "args": {"pid": 1, "activity": activity},
                                            "nonce": "n1"}))
        op, echo = read_frame(sock)
        self.assertEqual((echo["evt"], echo["nonce"], echo["data"]["details"]), (None, "n1", "Glass Hours"))
        # A one-letter text is refused with code 4000, as Discord refuses it; the pipe stays open.
        activity["details"] = "X"
        sock.sendall(discord_peer.frame(1, {"cmd": "SET_ACTIVITY", "args": {"pid": 1, "activity": activity},
                                            "nonce": "n2"}))
        op, error = read_frame(sock)
        self.assertEqual((error["evt"], error["data"]["code"]), ("ERROR", 4000))
        sock.sendall(discord_peer.frame(3, {"x": 1}))
        self.assertEqual(read_frame(sock), (4, {"x": 1}))
        directions = [(e["dir"], e["op"]) for e in self.peer.record.entries()]
        self.assertEqual(directions[:2], [("in", 0), ("out", 1)])

    def test_unknown_client_id_is_closed_with_4000(self):
        sock = self.connect()
        sock.sendall(discord_peer.frame(0, {"v": 1, "client_id": "1234567890123456789"}))
        self.assertEqual(read_frame(sock), (2, {"code": 4000, "message": "Invalid Client ID"}))

    def test_pings_without_a_result(self):
        self.peer.clients[0].set_behaviour({"mode": "pings-only", "pings": 8})
        sock = self.connect()
        sock.sendall(discord_peer.frame(0, {"v": 1, "client_id": "1183471046927351808"}))
        self.assertEqual([read_frame(sock)[0] for _ in range(8)], [3] * 8)


class LastfmServiceTest(unittest.TestCase):
    KEY, SECRET = lastfm_service.DEMO_API_KEY, lastfm_service.DEMO_SECRET

    def setUp(self):
        self.state = lastfm_service.State({self.KEY: self.SECRET}, "bob", None, False)
        self.server = lastfm_service.Server(("127.0.0.1", 0), self.state)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()

    def call(self, params, post=False, secret=None):
        params = dict(params, api_key=self.KEY)
        params["api_sig"] = lastfm_service.signature(params, secret or self.SECRET)
        params["format"] = "json"
        data = urllib.parse.urlencode(params)
        try:
            if post:
                answer = urllib.request.urlopen(self.base + "/2.0/", data=data.encode())
            else:
                answer = urllib.request.urlopen(self.base + "/2.0/?" + data)
            return answer.status, json.load(answer)
        except urllib.error.HTTPError as err:
            return err.code, json.load(err)

    def test_signature_is_lastfms(self):
        params = {"method": "auth.getSession", "api_key": "k", "token": "t", "format": "json"}
        expected = hashlib.md5(b"api_keykmethodauth.getSessiontokents").hexdigest()
        self.assertEqual(lastfm_service.signature(params, "s"), expected)
        self.assertEqual(self.call({"method": "auth.getToken"}, secret="wrong"),
                         (403, {"message": "Invalid method signature supplied", "error": 13}))

    def test_authorisation_then_batch_scrobble(self):
        token = self.call({"method": "auth.getToken"})[1]["token"]
        self.assertEqual(self.call({"method": "auth.getSession", "token": token})[1]["error"], 14)
        page = urllib.request.urlopen(f"{self.base}/api/auth/?api_key={self.KEY}&token={token}").read()
        self.assertIn(b"Yes, allow access", page)
        form = urllib.parse.urlencode({"token": token, "api_key": self.KEY, "decision": "allow"}).encode()
        urllib.request.urlopen(self.base + "/api/auth/", data=form).read()
        session = self.call({"method": "auth.getSession", "token": token})[1]["session"]
        self.assertEqual(session["name"], "bob")
        now = int(time.time())
        status, answer = self.call({"method": "track.scrobble", "sk": session["key"],
                                    "artist[0]": "Zéphra", "track[0]": "ü", "timestamp[0]": str(now - 60),
                                    "artist[1]": "Zephra", "track[1]": "old", "timestamp[1]": "1000"}, post=True)
        self.assertEqual(answer["scrobbles"]["@attr"], {"ignored": 1, "accepted": 1})
        self.assertEqual(answer["scrobbles"]["scrobble"][1]["ignoredMessage"]["code"], "3")
        self.assertEqual([s["track"] for s in self.state.scrobbles], ["ü"])

    def test_faults_and_bad_sessions(self):
        self.state.faults.replace([{"call": "track.scrobble", "error": 29, "times": 1}])
        status, answer = self.call({"method": "track.scrobble", "sk": "x", "artist": "a", "track": "b",
                                    "timestamp": "1"}, post=True)
        self.assertEqual((status, answer["error"]), (429, 29))
        status, answer = self.call({"method": "track.updateNowPlaying", "sk": "nope", "artist": "a", "track": "b"},
                                   post=True)
        self.assertEqual((status, answer["error"]), (403, 9))


if __name__ == "__main__":
    unittest.main()
