#!/usr/bin/env python3
"""Draws the era covers shipped in ui/public/covers (ImageMagick's convert). Run by hand when the
era list changes; the JPEG files are committed, so the build does not need ImageMagick."""
import subprocess
from pathlib import Path

# file name (era name in lower case, words joined by hyphens), two colours
ERAS = [
    ("glasshouse", (34, 87, 122), (166, 214, 235)),
    ("saltwater-hymns", (20, 60, 70), (90, 200, 180)),
    ("neon-orchard", (120, 20, 110), (250, 120, 200)),
    ("lowlight", (25, 25, 40), (120, 110, 170)),
    ("pale-signal", (200, 200, 190), (110, 130, 150)),
    ("copper-youth", (120, 60, 20), (240, 170, 90)),
    ("afterhours-vol-1", (10, 20, 60), (230, 80, 60)),
    ("static-bloom", (60, 120, 40), (220, 240, 120)),
    ("northbound", (40, 70, 110), (240, 240, 250)),
    ("velvet-debris", (90, 10, 30), (200, 120, 140)),
    ("echos", (70, 40, 120), (250, 210, 110)),
    ("zenith-tapes", (15, 15, 15), (250, 200, 30)),
]


def rgb(c, alpha=None):
    return "rgb(%d,%d,%d)" % c if alpha is None else "rgba(%d,%d,%d,%s)" % (*c, alpha)


def main():
    out = Path(__file__).resolve().parent.parent / "public" / "covers"
    out.mkdir(parents=True, exist_ok=True)
    for i, (slug, c1, c2) in enumerate(ERAS):
        cx, cy = 140 + (i * 83) % 260, 120 + (i * 131) % 280
        subprocess.run([
            "convert", "-size", "512x512", f"gradient:{rgb(c1)}-{rgb(c2)}",
            "-virtual-pixel", "mirror", "-distort", "SRT", str(30 + i * 25),
            "(", "-size", "512x512", "xc:none", "-fill", "rgba(255,255,255,0.35)",
            "-draw", f"circle {cx},{cy} {cx + 90},{cy}", "-blur", "0x40", ")", "-composite",
            "(", "-size", "512x512", "xc:none", "-fill", rgb(c1, 0.55),
            "-draw", f"circle {512 - cx},{512 - cy} {512 - cx + 140},{512 - cy}", "-blur", "0x60", ")", "-composite",
            "(", "-size", "512x512", "xc:none", "-stroke", "rgba(255,255,255,0.22)", "-strokewidth", "3",
            "-fill", "none", "-draw", f"circle 256,256 {256 + 60 + i * 9},256", ")", "-composite",
            "-quality", "84", "-strip", "-sampling-factor", "4:2:0", str(out / f"{slug}.jpg"),
        ], check=True)


if __name__ == "__main__":
    main()
