"""File lookup and byte ranges for the media host double."""

import email.utils
import os
import re
import urllib.parse

CONTENT_TYPES = {
    ".mp3": "audio/mpeg",
    ".flac": "audio/flac",
    ".m4a": "audio/mp4",
    ".mp4": "audio/mp4",
    ".aac": "audio/aac",
    ".ogg": "audio/ogg",
    ".oga": "audio/ogg",
    ".opus": "audio/ogg",
    ".wav": "audio/wav",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".webp": "image/webp",
    ".gif": "image/gif",
    ".json": "application/json",
}
BYTES_RANGE_RE = re.compile(r"^\s*bytes\s*=\s*(.*)$", re.IGNORECASE)
RANGE_PART_RE = re.compile(r"^\s*(\d*)\s*-\s*(\d*)\s*$")


def content_type(path):
    return CONTENT_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")


def resolve(root, raw_path):
    """The regular file under root that a request path names, or None.

    The path is percent-decoded once; "." and ".." segments, NUL, backslashes
    and anything whose real path (links resolved) leaves root are refused.
    """
    try:
        # http.server hands the request line over as Latin-1; raw UTF-8 bytes come back intact.
        raw_path = raw_path.encode("latin-1").decode("utf-8")
        path = urllib.parse.unquote(raw_path, errors="strict")
    except (UnicodeError, ValueError):
        return None
    if "\x00" in path or "\\" in path:
        return None
    segments = [s for s in path.split("/") if s]
    if not segments or any(s in (".", "..") for s in segments):
        return None
    real_root = os.path.realpath(root)
    candidate = os.path.realpath(os.path.join(real_root, *segments))
    if not candidate.startswith(real_root + os.sep) or not os.path.isfile(candidate):
        return None
    return candidate


def etag(stat):
    return f'"{stat.st_mtime_ns:x}-{stat.st_size:x}"'


def last_modified(stat):
    return email.utils.formatdate(stat.st_mtime, usegmt=True)


def if_range_matches(value, stat):
    """If-Range: a strong ETag or the exact Last-Modified date keeps the Range in force."""
    value = value.strip()
    if value.startswith('"') or value.startswith("W/"):
        return value == etag(stat)
    return value == last_modified(stat)


def byte_range(header, size):
    """(first, last) for a single satisfiable range, "unsatisfiable", or None to send the whole file.

    A header that is not a bytes range, is malformed or asks for several
    ranges is ignored, as RFC 9110 allows.
    """
    if header is None:
        return None
    m = BYTES_RANGE_RE.match(header)
    if not m:
        return None
    parts = m.group(1).split(",")
    if len(parts) != 1:
        return None
    sm = RANGE_PART_RE.match(parts[0])
    if not sm or (sm.group(1) == "" and sm.group(2) == ""):
        return None
    first, last = sm.group(1), sm.group(2)
    if first == "":  # suffix: the last N bytes
        n = int(last)
        if n == 0 or size == 0:
            return "unsatisfiable"
        return max(0, size - n), size - 1
    first = int(first)
    if last and int(last) < first:
        return None
    if first >= size:
        return "unsatisfiable"
    end = min(int(last), size - 1) if last else size - 1
    return first, end
