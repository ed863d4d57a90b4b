#!/usr/bin/env python3
"""Lyrics sync of the demo catalog against the local catalog service: wall time and files per second.

Generates the demo catalog (3,808 songs, about 1,900 with lyrics) once into a scratch folder, starts
the catalog service on a free loopback port and times the maintenance program with hyperfine, into an
empty folder and over the files of the previous run. Prints the median wall time, songs and files
(lyrics files, LRC files and the index) per second.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)
import catalog_service  # noqa: E402  (the demo key)


def start_service(data):
    service = subprocess.Popen([sys.executable, os.path.join(TOOLS, "catalog_service.py"), "--data", data,
                                "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = service.stdout.readline().strip()
    service.stdout.readline()  # the media host
    if not url.startswith("listening on "):
        service.kill()
        raise RuntimeError("catalog service did not start")
    return service, url[len("listening on "):]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "run", "sonveyplayer-lyrics-sync"))
    parser.add_argument("--songs", type=int, default=3808)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    if not shutil.which("hyperfine"):
        sys.exit("needs hyperfine")

    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "catalog")
        subprocess.run([sys.executable, os.path.join(TOOLS, "demo_catalog.py"), "--out", data, "--songs",
                        str(args.songs), "--no-media"], check=True, stdout=subprocess.DEVNULL)
        service, url = start_service(data)
        try:
            env = dict(os.environ, ZK_CATALOG_URL=url, ZK_CATALOG_KEY=catalog_service.DEMO_KEY)
            target = os.path.join(scratch, "lyrics")
            check = subprocess.run([args.exe, target], env=env, check=True, capture_output=True, text=True)
            songs = int(re.search(r"^saved (\d+) songs", check.stdout, re.M).group(1))
            rows = int(re.findall(r"^  \d+/(\d+)$", check.stdout, re.M)[-1])
            files = len(os.listdir(target))
            # The same pages fetched by curl: the part of the wall time that is the service double's.
            key = catalog_service.DEMO_KEY
            query = f"{url}/rest/v1/songs?select=id,title,author,era,duration_seconds,lyrics,source_metadata" \
                    "&lyrics=not.is.null&lyrics=neq.&order=id.asc"
            pages = " ".join(str(offset) for offset in range(0, rows, 300))
            fetch = (f"for o in {pages}; do curl -sf -o /dev/null -H 'apikey: {key}' -H 'Authorization: Bearer {key}'"
                     f" -H \"Range: $o-$((o+299))\" -H 'Prefer: count=exact' '{query}' || exit 1; done")
            report = os.path.join(scratch, "hyperfine.json")
            # Names and preparations pair with the commands in order.
            subprocess.run(["hyperfine", "--runs", str(args.runs), "--warmup", "1", "--export-json", report,
                            "--command-name", "empty folder", "--prepare", f"rm -rf {target}",
                            "--command-name", "over the previous sync", "--prepare", "true",
                            "--command-name", "the same pages by curl", "--prepare", "true",
                            f"{args.exe} {target}", f"{args.exe} {target}", fetch],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            with open(report, encoding="utf-8") as f:
                results = json.load(f)["results"]
        finally:
            service.kill()
            service.wait()

    print(f"lyrics sync of {songs} songs ({files} files, {rows} rows) from the local catalog service:")
    for result in results[:2]:
        median = result["median"]
        print(f"  {result['command']}: median {median:.2f} s (min {result['min']:.2f}, max {result['max']:.2f}),"
              f" {songs / median:.0f} songs/s, {files / median:.0f} files/s")
    service_only = results[2]["median"]
    print(f"  the same pages fetched by curl: median {service_only:.2f} s (the service double's share)")


if __name__ == "__main__":
    main()
