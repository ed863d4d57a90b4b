#!/usr/bin/env python3
"""Reference scan for the local-music benchmark: walks a tree and reads, with mutagen, the same
facts the player reads (title, artist, album, track number, length, embedded cover).
Prints the number of files and the seconds the walk took."""
import os
import sys
import time

import mutagen
from mutagen.flac import FLAC
from mutagen.id3 import ID3FileType
from mutagen.mp4 import MP4

AUDIO = {".aac", ".aif", ".aiff", ".flac", ".m4a", ".mp3", ".ogg", ".opus", ".wav"}
KEYS = {
    "title": ("TIT2", "\xa9nam", "title"),
    "artist": ("TPE1", "\xa9ART", "artist"),
    "album": ("TALB", "\xa9alb", "album"),
    "track": ("TRCK", "trkn", "tracknumber"),
}


def first(tags, names):
    for name in names:
        try:
            value = tags[name]
        except (KeyError, ValueError, TypeError):
            continue
        if hasattr(value, "text"):
            value = value.text
        if isinstance(value, list):
            value = value[0] if value else None
        if value is not None:
            return str(value)
    return None


def cover(audio):
    if isinstance(audio, ID3FileType) and audio.tags:
        for frame in audio.tags.getall("APIC"):
            if frame.data:
                return frame.data
    if isinstance(audio, MP4) and audio.tags and "covr" in audio.tags:
        return bytes(audio.tags["covr"][0])
    if isinstance(audio, FLAC) and audio.pictures:
        return audio.pictures[0].data
    return None


def main(root):
    started = time.perf_counter()
    files = 0
    for folder, _dirs, names in os.walk(root):
        for name in names:
            if os.path.splitext(name)[1].lower() not in AUDIO:
                continue
            path = os.path.join(folder, name)
            os.stat(path)
            files += 1
            try:
                audio = mutagen.File(path)
            except Exception:
                continue
            if audio is None:
                continue
            tags = audio.tags or {}
            facts = {key: first(tags, names_) for key, names_ in KEYS.items()}
            facts["length"] = round(getattr(audio.info, "length", 0) or 0)
            facts["cover"] = cover(audio)
    print(files, time.perf_counter() - started)


if __name__ == "__main__":
    main(sys.argv[1])
