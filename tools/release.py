#!/usr/bin/env python3
"""Makes a release from a build: the setup program with the installed lyrics and the release's
version in its payload, and the release feed's asset files beside it.

  tools/release.py [--build build] [--version 2.1.1] [--key KEY.pem] [--out build/release] [--no-build]

Steps: builds the setup program and the lyrics maintenance program (`cmake --build`, unless
--no-build); starts the demo catalog service on a free loopback port (or uses the service that
ZK_CATALOG_URL and ZK_CATALOG_KEY name); fills the installed lyrics with `sonveyplayer-lyrics-sync`;
adds them and the version stamp `_internal/version.txt` to the build's payload and attaches it to the
setup program. Writes into OUT:

  sonveyplayer-setup.exe          the setup program (the feed's asset name on every platform)
  sonveyplayer-setup.exe.sha256   its SHA-256 digest, as sha256sum writes it
  sonveyplayer-setup.exe.sig      with --key: its signature (tools/sign_release.py)

The version is a setting of this step, not of the compile: the same binaries packed with a newer
--version make the newer release the end-to-end test updates to. An installed copy reports the
stamped version; without a stamp it reports the version compiled in.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import catalog_service  # noqa: E402  (the demo key)
import sign_release  # noqa: E402

ASSET = 'sonveyplayer-setup.exe'
LYRICS_PREFIX = '_internal/assets/lyrics/'
STAMP = '_internal/version.txt'
PLAIN_VERSION = re.compile(r'^[0-9]{1,9}(\.[0-9]{1,9}){0,3}$')


def say(text):
    print('release: ' + text, file=sys.stderr, flush=True)


def project_version(build):
    with open(os.path.join(build, 'CMakeCache.txt'), encoding='utf-8') as cache:
        for line in cache:
            if line.startswith('CMAKE_PROJECT_VERSION:'):
                return line.split('=', 1)[1].strip()
    sys.exit('release: no project version in the build folder')


def start_demo_service(scratch):
    data = os.path.join(scratch, 'catalog')
    subprocess.run([sys.executable, os.path.join(TOOLS, 'demo_catalog.py'), '--out', data, '--no-media'],
                   check=True, stdout=subprocess.DEVNULL)
    service = subprocess.Popen([sys.executable, os.path.join(TOOLS, 'catalog_service.py'), '--data', data,
                                '--port', '0'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = service.stdout.readline().strip()
    if not line.startswith('listening on '):
        service.kill()
        sys.exit('release: the demo catalog service did not start')
    return service, line[len('listening on '):]


def fill_lyrics(build, target, url, key, scratch):
    env = dict(os.environ, ZK_CATALOG_URL=url, ZK_CATALOG_KEY=key,
               LOCALAPPDATA=os.path.join(scratch, 'home'), USERPROFILE=os.path.join(scratch, 'home'))
    program = os.path.join(build, 'run', 'sonveyplayer-lyrics-sync')
    result = subprocess.run([program, target], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit('release: the lyrics sync failed:\n' + result.stderr)
    files = sorted(os.listdir(target))
    if 'index.json' not in files:
        sys.exit('release: the lyrics sync wrote no index')
    say(result.stdout.strip().splitlines()[-1])
    return files


def entry(name):
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = 0o100644 << 16
    return info


def release_payload(base, out, lyrics_dir, lyrics, version):
    """The build's payload with this release's lyrics and stamp. The archive is copied and extended,
    which keeps the packed binaries byte for byte; a payload that already carries either is written
    afresh without them, since the setup program refuses an archive naming a file twice."""
    with zipfile.ZipFile(base) as source:
        replaced = [i for i in source.infolist() if i.filename.startswith(LYRICS_PREFIX) or i.filename == STAMP]
        if replaced:
            with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as target:
                for info in source.infolist():
                    if info not in replaced:
                        target.writestr(info, source.read(info), compress_type=zipfile.ZIP_DEFLATED)
        else:
            shutil.copyfile(base, out)
    with zipfile.ZipFile(out, 'a') as target:
        for name in lyrics:
            with open(os.path.join(lyrics_dir, name), 'rb') as f:
                target.writestr(entry(LYRICS_PREFIX + name), f.read())
        target.writestr(entry(STAMP), version + '\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', default='build', help='the build folder (default: build)')
    parser.add_argument('--version', help="the release's version (default: the project's)")
    parser.add_argument('--key', help='private Ed25519 key (PEM) that signs the setup program')
    parser.add_argument('--out', help='where the assets go (default: BUILD/release)')
    parser.add_argument('--no-build', action='store_true', help='use the build as it is')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    version = args.version or project_version(build)
    if not PLAIN_VERSION.match(version):
        sys.exit(f'release: "{version}" is no plain version such as 2.2.0')
    out = os.path.abspath(args.out or os.path.join(build, 'release'))

    if not args.no_build:
        subprocess.run(['cmake', '--build', build, '--target', 'setup', 'sonveyplayer-lyrics-sync'], check=True)
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='sonvey-release-') as scratch:
        service = None
        url, key = os.environ.get('ZK_CATALOG_URL'), os.environ.get('ZK_CATALOG_KEY', catalog_service.DEMO_KEY)
        try:
            if not url:
                service, url = start_demo_service(scratch)
                key = catalog_service.DEMO_KEY
            say(f'lyrics from {url}')
            lyrics_dir = os.path.join(scratch, 'lyrics')
            lyrics = fill_lyrics(build, lyrics_dir, url, key, scratch)
        finally:
            if service:
                service.terminate()
                service.wait()

        payload = os.path.join(scratch, 'payload.zip')
        release_payload(os.path.join(build, 'setup', 'payload.zip'), payload, lyrics_dir, lyrics, version)
        setup = os.path.join(out, ASSET)
        with open(setup + '.part', 'wb') as f:
            for part in (os.path.join(build, 'setup', 'program', 'sonveyplayer-setup'), payload):
                with open(part, 'rb') as src:
                    shutil.copyfileobj(src, f, 1 << 20)
        os.chmod(setup + '.part', 0o755)
        os.replace(setup + '.part', setup)

    with open(setup, 'rb') as f:
        digest = hashlib.file_digest(f, 'sha256').hexdigest()
    with open(setup + '.sha256', 'w', encoding='ascii') as f:
        f.write(f'{digest}  {ASSET}\n')
    written = [ASSET, ASSET + '.sha256']
    if args.key:
        with open(setup + '.sig', 'w', encoding='ascii') as f:
            f.write(sign_release.sign_file(args.key, setup) + '\n')
        written.append(ASSET + '.sig')
    say(f'{version}: ' + ', '.join(os.path.join(out, name) for name in written))
    return 0


if __name__ == '__main__':
    sys.exit(main())
