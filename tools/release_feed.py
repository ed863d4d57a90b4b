#!/usr/bin/env python3
"""Release feed double: the latest-release resource of a GitHub-style release feed, with its setup
program asset (HTTP Range), the asset's digest and, with a key, its ".sig" asset; and faults.

  python3 tools/release_feed.py [--port 0] [--version 2.2.0] [--key KEY.pem] [--setup FILE]

The first line on standard output is `listening on http://HOST:PORT`; the feed is
`http://HOST:PORT/releases/latest`. Without --setup the asset is a fixture setup program: a shell
script with a ZIP archive attached (holding the player's executable, `sonveyplayer` on Linux) that, when run, appends how it was
started (its arguments, working folder and environment) to `setup-runs.txt` in the folder above its
own, which is the player's data directory when the player starts it from its updates folder.

Control (never faulted, never logged):
  POST /__config  {member: value, ...}  replaces the configuration below (unknown members: 400)
  GET  /__config, GET /__requests, DELETE /__requests, GET /__health

Configuration members:
  tag, name, body     the feed's `tag_name`, `name` and `body`
  feed                "ok", "404", "500", "not-json", "no-asset", "no-digest", "digest-upper",
                      "digest-md5", "no-size" (the asset's size left out, as the feed allows)
  asset               "ok", "404", "500", "stall", "short" (ends early, the full length announced),
                      "extra" (bytes beyond the file), "wrong-digest", "not-zip", "no-exe" (the
                      executable only in a sub-folder), "redirect" (two hops), "wrong-size" (the
                      feed states one byte more), "not-runnable" (a valid setup archive that
                      this system cannot start), "endless" (the file, then zeros without end,
                      no length announced)
  sig                 "ok", "missing", "404", "other-bytes", "other-key"
  rate                bytes per second of asset bodies (0: as fast as possible)
  stall_seconds       how long "stall" waits after the first half (default 30)
"""

import argparse
import hashlib
import io
import json
import os
import socket
import sys
import tempfile
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sign_release  # noqa: E402

ASSET = 'sonveyplayer-setup.exe'
# The player's executable inside a setup archive, as the platform running the player names it.
APP_EXE = 'sonveyplayer.exe' if os.name == 'nt' else 'sonveyplayer'

FIXTURE_SCRIPT = b'''#!/bin/sh
# Fixture setup program of the release feed double: records how it was started, then ends.
record="$(dirname "$0")/../setup-runs.txt"
{
  echo "run"
  for a in "$@"; do printf 'arg=%s\\n' "$a"; done
  printf 'cwd=%s\\n' "$(pwd)"
  env | sort | sed 's/^/env=/'
} >> "$record"
exit 0
'''

DEFAULTS = {
    'tag': 'v2.2.0', 'name': 'sonvey player 2.2.0',
    'body': '  Faster start.\nLyrics follow the song more closely.\n  ',
    'feed': 'ok', 'asset': 'ok', 'sig': 'ok', 'rate': 0, 'stall_seconds': 30,
}


def fixture_setup(exe_name=APP_EXE, with_zip=True, padding=3 * 1024 * 1024, script=FIXTURE_SCRIPT):
    """The fixture setup program: the script with a ZIP archive attached. The padding (stored, not
    compressed) makes a download long enough to report progress several times."""
    if not with_zip:
        return script + os.urandom(1024)
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, 'w') as z:
        z.writestr(exe_name, b'MZ fixture application\n', compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('_internal/ui/index.html', b'<!doctype html>\n', compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('_internal/payload.bin', bytes(range(256)) * (padding // 256), compress_type=zipfile.ZIP_STORED)
    return script + archive.getvalue()


class Feed:
    def __init__(self, setup, key):
        self.lock = threading.Lock()
        self.config = dict(DEFAULTS)
        self.setup = setup
        self.key = key
        self.requests = []
        self._variants = {}
        self._other_key = None

    def variant(self, asset):
        """The bytes served for an asset fault, and the bytes the published digest is of."""
        if asset not in self._variants:
            if asset == 'not-zip':
                data = fixture_setup(with_zip=False)
            elif asset == 'no-exe':
                data = fixture_setup(exe_name='_internal/' + APP_EXE)
            elif asset == 'not-runnable':
                data = fixture_setup(script=b'')
            else:
                data = self.setup
            self._variants[asset] = data
        data = self._variants[asset]
        published = data + b'x' if asset == 'wrong-digest' else data
        return data, published

    def signature(self, sig, digest):
        if sig == 'other-bytes':
            return sign_release.sign_digest(self.key, hashlib.sha256(b'other bytes').digest())
        if sig == 'other-key':
            if self._other_key is None:
                self._other_key = os.path.join(tempfile.mkdtemp(prefix='release-feed-'), 'other.pem')
                sign_release.keygen(self._other_key)
            return sign_release.sign_digest(self._other_key, digest)
        return sign_release.sign_digest(self.key, digest)


def make_handler(feed):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'
        # Headers and body go out in separate writes; without this each kept-alive answer waits
        # for the client's delayed acknowledgement.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def send_body(self, status, body, content_type='application/json; charset=utf-8', headers=()):
            self.send_response(status)
            self.send_header('Content-Type', content_type)
            self.send_header('Content-Length', str(len(body)))
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            if self.command != 'HEAD':
                self.wfile.write(body)

        def send_json(self, status, value):
            self.send_body(status, json.dumps(value).encode())

        def base(self):
            host = self.headers.get('Host') or '%s:%d' % self.server.server_address[:2]
            return 'http://' + host

        # Control
        def control(self):
            if self.path == '/__health':
                return self.send_json(200, {'ok': True})
            if self.path == '/__requests':
                with feed.lock:
                    if self.command == 'DELETE':
                        feed.requests.clear()
                    return self.send_json(200, feed.requests)
            if self.path == '/__config':
                with feed.lock:
                    if self.command == 'POST':
                        length = int(self.headers.get('Content-Length') or 0)
                        try:
                            change = json.loads(self.rfile.read(length) or b'{}')
                        except ValueError:
                            return self.send_json(400, {'error': 'not JSON'})
                        unknown = sorted(set(change) - set(DEFAULTS))
                        if unknown:
                            return self.send_json(400, {'error': 'unknown members: ' + ', '.join(unknown)})
                        feed.config = dict(DEFAULTS, **change)
                    return self.send_json(200, feed.config)
            return self.send_json(404, {'message': 'Not Found'})

        def handle_any(self):
            if self.path.startswith('/__'):
                return self.control()
            with feed.lock:
                config = dict(feed.config)
                feed.requests.append({'method': self.command, 'path': self.path,
                                      'headers': {k.lower(): v for k, v in self.headers.items()}})
            if self.path == '/releases/latest':
                return self.latest(config)
            if self.path.startswith('/redirect/'):
                hops = int(self.path.split('/')[2])
                rest = self.path.split('/', 3)[3]
                target = '/redirect/%d/%s' % (hops - 1, rest) if hops > 1 else '/' + rest
                return self.send_body(302, b'', headers=[('Location', self.base() + target)])
            if self.path.startswith('/download/') and self.path.endswith('/' + ASSET + '.sig'):
                return self.signature(config)
            if self.path.startswith('/download/') and self.path.endswith('/' + ASSET):
                return self.asset(config)
            return self.send_json(404, {'message': 'Not Found'})

        do_GET = do_HEAD = do_POST = do_DELETE = handle_any

        def latest(self, config):
            mode = config['feed']
            if mode == '404':
                return self.send_json(404, {'message': 'Not Found',
                                            'documentation_url': 'https://docs.github.com/rest/releases/releases#get-the-latest-release'})
            if mode == '500':
                return self.send_json(500, {'message': 'Server Error'})
            if mode == 'not-json':
                return self.send_body(200, b'<html><body>rate limited</body></html>', 'text/html')
            data, published = feed.variant(config['asset'])
            digest = hashlib.sha256(published).hexdigest()
            tag = config['tag']
            asset_path = '/download/%s/%s' % (tag, ASSET)
            url = self.base() + ('/redirect/2' + asset_path if config['asset'] == 'redirect' else asset_path)
            size = len(data) + (1 if config['asset'] == 'wrong-size' else 0)
            setup = {'name': ASSET, 'size': size, 'browser_download_url': url,
                     'content_type': 'application/x-msdownload', 'state': 'uploaded'}
            if mode == 'no-size':
                del setup['size']
            if mode == 'digest-upper':
                setup['digest'] = 'sha256:' + digest.upper()
            elif mode == 'digest-md5':
                setup['digest'] = 'md5:' + hashlib.md5(published).hexdigest()
            elif mode != 'no-digest':
                setup['digest'] = 'sha256:' + digest
            assets = [{'name': 'notes.txt', 'size': 5, 'browser_download_url': self.base() + '/download/notes.txt'}]
            if mode != 'no-asset':
                assets.append(setup)
                if feed.key and config['sig'] != 'missing':
                    assets.append({'name': ASSET + '.sig', 'size': 89,
                                   'browser_download_url': self.base() + asset_path + '.sig'})
            self.send_json(200, {'url': self.base() + '/releases/1', 'id': 1, 'tag_name': tag, 'name': config['name'],
                                 'draft': False, 'prerelease': False, 'published_at': '2026-12-01T10:00:00Z',
                                 'assets': assets, 'body': config['body']})

        def signature(self, config):
            if not feed.key or config['sig'] == '404':
                return self.send_json(404, {'message': 'Not Found'})
            data, _ = feed.variant(config['asset'])
            text = feed.signature(config['sig'], hashlib.sha256(data).digest())
            self.send_body(200, (text + '\n').encode(), 'application/octet-stream')

        def asset(self, config):
            mode = config['asset']
            if mode in ('404', '500'):
                return self.send_json(int(mode), {'message': 'Not Found' if mode == '404' else 'Server Error'})
            data, _ = feed.variant(mode)
            if mode == 'endless':
                return self.endless(data)
            if mode == 'extra':
                data = data + b'\0' * 4096
            start, end, status = 0, len(data) - 1, 200
            wanted = self.headers.get('Range', '')
            if wanted.startswith('bytes=') and ',' not in wanted and mode == 'ok':
                first, _, last = wanted[6:].partition('-')
                try:
                    if first:
                        start, end = int(first), min(int(last) if last else len(data) - 1, len(data) - 1)
                    else:
                        start = max(0, len(data) - int(last))
                    if start > end or start >= len(data):
                        return self.send_body(416, b'', headers=[('Content-Range', 'bytes */%d' % len(data))])
                    status = 206
                except ValueError:
                    start, end = 0, len(data) - 1
            body = data[start:end + 1]
            self.send_response(status)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Accept-Ranges', 'bytes')
            if status == 206:
                self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end, len(data)))
            self.end_headers()
            if self.command == 'HEAD':
                return
            if mode in ('stall', 'short'):
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                if mode == 'stall':
                    time.sleep(float(config['stall_seconds']))
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            rate = int(config['rate'] or 0)
            piece = 65536
            for offset in range(0, len(body), piece):
                self.wfile.write(body[offset:offset + piece])
                if rate:
                    self.wfile.flush()
                    time.sleep(piece / rate)

        def endless(self, data):
            """The file, then zeros until the client goes away; the body ends only with the connection."""
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Connection', 'close')
            self.end_headers()
            self.close_connection = True
            if self.command == 'HEAD':
                return
            zeros = b'\0' * 65536
            try:
                self.wfile.write(data)
                while True:
                    self.wfile.write(zeros)
            except OSError:
                pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description='release feed double')
    parser.add_argument('--host', default='127.0.0.1')
    parser.add_argument('--port', type=int, default=54323)
    parser.add_argument('--key', help='private Ed25519 key (PEM) that signs the setup asset')
    parser.add_argument('--setup', help='file to serve as the setup program (default: the fixture)')
    parser.add_argument('--config', help='initial configuration (JSON object)')
    args = parser.parse_args()
    setup = open(args.setup, 'rb').read() if args.setup else fixture_setup()
    feed = Feed(setup, args.key)
    if args.config:
        feed.config = dict(DEFAULTS, **json.loads(args.config))
    server = ThreadingHTTPServer((args.host, args.port), make_handler(feed))
    server.daemon_threads = True
    print('listening on http://%s:%d' % server.server_address[:2], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
