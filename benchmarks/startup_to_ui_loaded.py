#!/usr/bin/env python3
"""Cold start of the player to its "ui loaded" log line, over repeated runs.

Each run gets a fresh data folder; the player is copied beside the given ui folder (the fixture page
by default) so it finds its resources as an installed copy does. Prints median, min and max in ms.
Run it under a display (xvfb-run -a when there is none).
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


def one_run(exe, ui, extra):
    with tempfile.TemporaryDirectory() as scratch:
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        shutil.copy2(exe, bin_dir)
        shutil.copytree(ui, os.path.join(bin_dir, "ui"))
        env = dict(os.environ, LOCALAPPDATA=os.path.join(scratch, "appdata"),
                   USERPROFILE=os.path.join(scratch, "home"), QTWEBENGINE_DISABLE_SANDBOX="1")
        log = os.path.join(scratch, "appdata", "sonveyplayer", "logs", "app.log")
        started = time.monotonic()
        proc = subprocess.Popen([os.path.join(bin_dir, "sonveyplayer"), "--no-update", *extra], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while time.monotonic() - started < 30:
                try:
                    with open(log, encoding="utf-8") as f:
                        if "ui loaded ok=" in f.read():
                            return (time.monotonic() - started) * 1000
                except FileNotFoundError:
                    pass
                time.sleep(0.002)
            raise RuntimeError("no 'ui loaded' within 30 s")
        finally:
            proc.kill()
            proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "run", "sonveyplayer"))
    parser.add_argument("--ui", default=os.path.join(ROOT, "tests", "fixtures", "ui"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("extra", nargs="*", help="more player arguments, e.g. --no-gpu")
    args = parser.parse_args()
    one_run(args.exe, args.ui, args.extra)  # warm the file cache
    times = [one_run(args.exe, args.ui, args.extra) for _ in range(args.runs)]
    print(f"start to 'ui loaded': median {statistics.median(times):.0f} ms, "
          f"min {min(times):.0f} ms, max {max(times):.0f} ms over {len(times)} runs")


if __name__ == "__main__":
    sys.exit(main())
