#!/usr/bin/env python3
"""Fails when a test of the given build tree has no TIMEOUT: a hang must fail in minutes."""
import json
import subprocess
import sys


def main() -> int:
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    missing = []
    for test in json.loads(listing).get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not properties.get("TIMEOUT"):
            missing.append(test["name"])
    for name in missing:
        print(f"test {name} has no TIMEOUT", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
