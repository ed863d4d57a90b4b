#!/usr/bin/env python3
"""Cold start of the player to its song list shown, side by side with a bare Qt WebEngine program.

Both start from a fresh data folder holding the same cache: the player finds it as
cache/catalog.json, the bare program (bare_webengine) serves the same file to its page. The time
runs from the process start to the "catalog shown" line each writes to its log once the list's
frame is laid out. Runs alternate between the two, N pairs; prints both medians and the ratio.
Run it under a display (tests/with_xvfb.sh or xvfb-run -a):
  tests/with_xvfb.sh python3 benchmarks/startup_vs_bare.py --pairs 11 --songs 3808
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = "catalog shown: "
LIMIT_S = 60


def start_service(data):
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "catalog_service.py"), "--data", data,
                             "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    found = {}
    while "url" not in found or "media" not in found:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("the catalog service did not start")
        if line.startswith("listening on "):
            found["url"] = line[13:].strip()
        if line.startswith("media on "):
            found["media"] = line[9:].strip()
    return proc, found


def wait_for(path, needle, started, proc):
    while time.monotonic() - started < LIMIT_S:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                if needle in f.read():
                    return (time.monotonic() - started) * 1000
        except FileNotFoundError:
            pass
        if proc.poll() is not None:
            raise RuntimeError(f"ended ({proc.returncode}) before '{needle}'")
        time.sleep(0.002)
    raise RuntimeError(f"no '{needle}' within {LIMIT_S} s")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def player_env(scratch, service):
    return dict(os.environ, LOCALAPPDATA=os.path.join(scratch, "appdata"), USERPROFILE=os.path.join(scratch, "home"),
                ZK_CATALOG_URL=service["url"], ZK_MEDIA_BASE=service["media"], QTWEBENGINE_DISABLE_SANDBOX="1")


def run_player(exe, cache, service, extra):
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "appdata", "sonveyplayer")
        os.makedirs(os.path.join(data, "cache"))
        if cache:
            shutil.copy2(cache, os.path.join(data, "cache", "catalog.json"))
        started = time.monotonic()
        proc = subprocess.Popen([exe, "--no-update", *extra], env=player_env(scratch, service),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return wait_for(os.path.join(data, "logs", "app.log"), MARKER, started, proc)
        finally:
            stop(proc)


def run_bare(exe, cache, extra):
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "bare.log")
        env = dict(os.environ, QTWEBENGINE_DISABLE_SANDBOX="1", HOME=scratch)
        started = time.monotonic()
        proc = subprocess.Popen([exe, "--rows", cache, "--data", os.path.join(scratch, "data"), "--log", log, *extra],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return wait_for(log, MARKER, started, proc)
        finally:
            stop(proc)


def make_cache(exe, service, work):
    """The player's own catalog.json after one refresh from the service."""
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "appdata", "sonveyplayer")
        proc = subprocess.Popen([exe, "--no-update", "--no-gpu"], env=player_env(scratch, service),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(os.path.join(data, "logs", "app.log"), "catalog refreshed:", time.monotonic(), proc)
        finally:
            stop(proc)
        target = os.path.join(work, "catalog.json")
        shutil.copy2(os.path.join(data, "cache", "catalog.json"), target)
        return target


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "run", "sonveyplayer"))
    parser.add_argument("--bare", default=os.path.join(ROOT, "build", "benchmarks", "bare_webengine"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-start"))
    parser.add_argument("--songs", type=int, default=3808)
    parser.add_argument("--pairs", type=int, default=11)
    parser.add_argument("--gpu", action="store_true", help="GPU rendering (default: software, as in CI)")
    args = parser.parse_args()
    extra = [] if args.gpu else ["--no-gpu"]

    demo = os.path.join(args.work, f"demo-{args.songs}")
    if not os.path.exists(os.path.join(demo, "songs.json")):
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "demo_catalog.py"), "--out", demo,
                        "--songs", str(args.songs), "--no-media"], check=True, stdout=subprocess.DEVNULL)
    service_proc, service = start_service(demo)
    try:
        cache = make_cache(args.exe, service, demo)
        # The service stays up, so the player's refresh after `ready` meets an answer, as at home.
        run_player(args.exe, cache, service, extra)  # warm the file cache
        run_bare(args.bare, cache, extra)
        player, bare = [], []
        for i in range(args.pairs):
            first, second = (run_player, run_bare) if i % 2 == 0 else (run_bare, run_player)
            for run in (first, second):
                if run is run_player:
                    player.append(run_player(args.exe, cache, service, extra))
                else:
                    bare.append(run_bare(args.bare, cache, extra))
    finally:
        stop(service_proc)
    p, b = statistics.median(player), statistics.median(bare)
    print(f"start to 'catalog shown', {args.songs}-song cache, {'gpu' if args.gpu else 'software'}, "
          f"{args.pairs} pairs: player median {p:.0f} ms (min {min(player):.0f}), "
          f"bare median {b:.0f} ms (min {min(bare):.0f}), ratio {p / b:.2f}")


if __name__ == "__main__":
    sys.exit(main())
