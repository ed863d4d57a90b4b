#!/usr/bin/env python3
"""CPU of the idle setup wizard: the share of one core it uses while it shows a page and nobody
touches it, from utime + stime in /proc/<pid>/stat over a fixed span (10 s by default).

The wizard runs with software rendering on a private X server (tests/with_xvfb.sh, started by this
script when no DISPLAY is set), in sandbox mode with a scratch home. Budget: at most 10 % of a core.
  benchmarks/setup_idle_cpu.py [--program P] [--payload ZIP] [--seconds 10] [-- more setup args]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 (utime, stime) counted from 1; the split starts at field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(program, arguments, settle, seconds):
    with tempfile.TemporaryDirectory() as scratch:
        for folder in ("home", "local", "tmp"):
            os.makedirs(os.path.join(scratch, folder))
        env = dict(os.environ, ZK_SETUP_SANDBOX="1", QT_QPA_PLATFORM="xcb",
                   HOME=os.path.join(scratch, "home"), USERPROFILE=os.path.join(scratch, "home"),
                   LOCALAPPDATA=os.path.join(scratch, "local"), XDG_DATA_HOME=os.path.join(scratch, "local"),
                   TMPDIR=os.path.join(scratch, "tmp"))
        proc = subprocess.Popen([program, *arguments], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            time.sleep(settle)  # start-up and the pop-in are not idle
            if proc.poll() is not None:
                raise RuntimeError(f"the wizard ended early with {proc.returncode}")
            before, started = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(seconds)
            used, span = cpu_seconds(proc.pid) - before, time.monotonic() - started
        finally:
            proc.kill()
            proc.wait()
    return 100.0 * used / span


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(BUILD, "setup", "program", "sonveyplayer-setup"))
    parser.add_argument("--payload", default=os.path.join(BUILD, "setup", "payload.zip"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("extra", nargs="*", help="more setup arguments, e.g. --uninstall")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execv(os.path.join(ROOT, "tests", "with_xvfb.sh"),
                 [os.path.join(ROOT, "tests", "with_xvfb.sh"), sys.executable, *sys.argv])
    arguments = ["--payload", args.payload, *args.extra]
    share = measure(args.program, arguments, args.settle, args.seconds)
    verdict = "within" if share <= 10.0 else "over"
    print(f"idle setup wizard: {share:.1f} % of a core over {args.seconds:g} s ({verdict} the 10 % budget)")


if __name__ == "__main__":
    main()
