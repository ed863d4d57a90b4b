"""Media of the demo catalog: audio clips made with ffmpeg and cover images.

A handful of distinct clips per format are made once and hard-linked under
every song path that uses their format, so a catalog of thousands of songs
takes seconds. Era covers are PNG files written here byte for byte; song
covers are JPEG files converted by ffmpeg.
"""

import os
import shutil
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

CLIP_PITCHES = [220.0, 330.0, 440.0]  # one clip per pitch and format
SONG_COVER_COUNT = 8


def png_bytes(width, height, row_bytes):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + row_bytes(y) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def gradient_png(c1, c2, size=512, flip=False, bands=6):
    """A diagonal gradient with soft horizontal bands, from precomputed colour runs."""
    def mix(t, shade):
        return bytes(max(0, min(255, int((a + (b - a) * t) * shade))) for a, b in zip(c1, c2))
    span = 2 * size - 1
    levels = [1.0 - 0.12 * (k % 2) for k in range(bands)]
    tables = {}
    for shade in set(levels):
        tables[shade] = [mix(s / (span - 1), shade) for s in range(span)]

    def row(y):
        table = tables[levels[(y * bands) // size]]
        start = (size - 1 - y) if flip else y
        return b"".join(table[start:start + size])
    return png_bytes(size, size, row)


def run_ffmpeg(args):
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + args
    subprocess.run(cmd, check=True)


CODECS = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "128k"],
    "m4a": ["-c:a", "aac", "-b:a", "128k"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "3"],
    "flac": ["-c:a", "flac", "-sample_fmt", "s16"],
}


def make_clips(clip_dir):
    clip_dir.mkdir(parents=True, exist_ok=True)
    clips = {}
    for fmt in CODECS:
        clips[fmt] = []
        for k, pitch in enumerate(CLIP_PITCHES):
            seconds = 1.5 + 0.5 * k
            out = clip_dir / f"tone-{int(pitch)}.{fmt}"
            fade = f"afade=t=in:d=0.05,afade=t=out:st={seconds - 0.4:.2f}:d=0.4,volume=0.4"
            run_ffmpeg(["-f", "lavfi", "-i", f"sine=frequency={pitch}:duration={seconds}:sample_rate=44100",
                        "-af", fade, "-ac", "2", "-map_metadata", "-1", "-fflags", "+bitexact",
                        "-flags:a", "+bitexact"] + CODECS[fmt] + [str(out)])
            clips[fmt].append(out)
    return clips


def place(src, dest):
    """Hard link when the file system allows it, else copy: songs share a few clips."""
    dest.parent.mkdir(parents=True, exist_ok=True)
    if dest.exists():
        dest.unlink()
    try:
        os.link(src, dest)
    except OSError:
        shutil.copyfile(src, dest)


def media_rel(path):
    return path.strip("/") if isinstance(path, str) else ""


def write_media(out_dir, rows, eras):
    """eras: (slug, colour, colour) per era; rows: the table rows."""
    media = out_dir / "media"
    if media.exists():
        shutil.rmtree(media)
    images = media / "images"
    for era_slug, c1, c2 in eras:
        target = images / "covers" / f"{era_slug}.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(gradient_png(c1, c2))

    clip_dir = out_dir / "clips"
    if clip_dir.exists():
        shutil.rmtree(clip_dir)
    clips = make_clips(clip_dir)
    art = []
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(SONG_COVER_COUNT):
            c1 = eras[k % len(eras)][2]
            c2 = eras[(k + 5) % len(eras)][1]
            src = Path(tmp) / f"art-{k}.png"
            src.write_bytes(gradient_png(c1, c2, flip=True, bands=3 + k))
            dest = clip_dir / f"art-{k}.jpg"
            run_ffmpeg(["-i", str(src), "-q:v", "3", "-fflags", "+bitexact", "-flags", "+bitexact", str(dest)])
            art.append(dest)

    for row in sorted(rows, key=lambda r: r["id"]):
        song_id = row["id"]
        path = media_rel(row.get("song_path"))
        if path and song_id % 97 != 13:  # a few songs whose audio the host lacks
            ext = path.rsplit(".", 1)[-1].lower()
            if ext in clips:
                place(clips[ext][song_id % len(clips[ext])], media / "songs" / path)
        img = row.get("image_path")
        if isinstance(img, str) and img.strip("/").startswith("art/") and "missing" not in img:
            place(art[song_id % len(art)], images / img.strip("/"))
