#!/usr/bin/env python3
"""Deterministic demo catalog for the local catalog service.

Writes DIR/songs.json (the rows of the `songs` table, every column, in the
table's storage order) and DIR/media/ (audio clips and covers as the media
host serves them). The rows are made to look and misbehave like the real
catalog: hand-written dates with labels, credits over several lines with
CR LF, alternate titles as lists and as text, wrong types here and there,
word-timed lyrics for about half of the songs, and a few banned songs.

Same seed, same songs.json bytes. Audio and JPEG covers come from ffmpeg.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import sys
from pathlib import Path

import demo_media

GENERATOR_VERSION = 1
DEFAULT_SONGS = 3808
DEFAULT_SEED = 2024

# name, slug, first year, two cover colours
ERAS = [
    ("Glasshouse", "glasshouse", 2015, (34, 87, 122), (166, 214, 235)),
    ("Saltwater Hymns", "saltwater-hymns", 2016, (20, 60, 70), (90, 200, 180)),
    ("Neon Orchard", "neon-orchard", 2017, (120, 20, 110), (250, 120, 200)),
    ("Lowlight", "lowlight", 2017, (25, 25, 40), (120, 110, 170)),
    ("Pale Signal", "pale-signal", 2018, (200, 200, 190), (110, 130, 150)),
    ("Copper Youth", "copper-youth", 2019, (120, 60, 20), (240, 170, 90)),
    ("Afterhours Vol. 1", "afterhours-vol-1", 2019, (10, 20, 60), (230, 80, 60)),
    ("Static Bloom", "static-bloom", 2020, (60, 120, 40), (220, 240, 120)),
    ("Northbound", "northbound", 2021, (40, 70, 110), (240, 240, 250)),
    ("Velvet Debris", "velvet-debris", 2022, (90, 10, 30), (200, 120, 140)),
    ("Échos", "echos", 2023, (70, 40, 120), (250, 210, 110)),
    ("Zenith Tapes", "zenith-tapes", 2024, (15, 15, 15), (250, 200, 30)),
]

# raw source_category values with weights; the last ones are unknown words
CATEGORIES = [
    ("unreleased", 40), ("Unreleased", 3), ("released", 14), ("recording_session", 11),
    ("Recording_Session", 1), ("remasters", 6), ("miscellaneous", 7), ("bootleg", 1),
    ("snippets", 1), ("", 1), (None, 1),
]
STEM_SHARE = 0.10

WORDS = (
    "glass river static bloom ember paper moon velvet signal harbor silver quiet north "
    "wire ocean ghost neon orchard summer winter copper youth afterglow cinder halo "
    "mirror satellite garden hollow lantern thunder echo cathedral honey salt tide "
    "frost violet atlas motel highway pilot canyon saint marble feather smoke dawn"
).split()
TITLE_SHAPES = [
    "{A} {B}", "{A} & {B}", "The {A}", "{A} in {B}", "No {A}", "{A} {B} {C}",
    "{A}s", "Last {A}", "{A} (Interlude)", "{A} Forever", "Call Me {A}", "{A}, {B}",
]
TITLE_SUFFIXES = ["", "", "", "", "", " (Demo)", " (Alt Version)", " [V2]", " (Live)",
                  " (Open Verse)", " - Rough Mix"]
NON_ASCII_TITLES = [
    "Été sans fin", "Nachtstraße", "Ñandú", "夜明けの街", "Сон во сне", "Ωmega Drift",
    "Lumière (Demo)", "Café de Flore", "Smørrebrød Blues", "İstanbul Rain", "Żółw",
    "São Paulo 3AM", "💿 Disc Two", "Ça va", "Über Alles Leise",
]
FEATS = ["Kiro Vale", "Mavi", "Dessa Moon", "Lio", "Tove Arden", "Juno Park"]
PRODUCERS = ["Arlo Finch", "M. Okafor", "Sable", "Joonas Lind", "Petra Vos", "DJ Harrow",
             "Nico Brandt", "Zephra", "Yuki Tan", "Ren Calder"]
ENGINEERS = ["Hal Moreno", "Ines Duarte", "Theo Kang", "Bea Lindqvist", "Omar Saleh"]
STUDIOS = ["Larkspur Studios, Los Angeles", "Home studio", "Fenwick Sound, London",
           "Tidewater Room, Atlanta", "Hotel room, Paris", "Studio 9, Berlin",
           "Bus tour rig", "Kōyō Studio, Tokyo"]
UPLOADERS = ["archivist_k", "zeph.vault", "LeakHound", "mirrorball", "oldtapes", "n0va"]
LEAK_TYPES = ["Full", "Snippet", "Partial", "HQ", "CDQ", "LQ", "Full\r\nSnippet", "Session Files"]
SOURCES = ["Leak", "Official Release", "Studio Session", "Instagram Live", "Group Buy", "Reddit"]
SUBCATEGORIES = ["Snippet", "Demo", "Alt Version", "Instrumental", "Freestyle", "Live"]
STEM_PARTS = ["Vocals", "Instrumental", "Drums", "Bass", "Acapella", "Synths"]
LYRIC_SOURCES = ["genius", "manual", "whisper", "musixmatch"]
LAYOUT_SOURCES = ["manual", "auto", "genius"]
BAN_WORD_FORMS = ["Qorvel", "QORVEL", "qorvel", "QorVel", "xqorvely"]

AUDIO_FORMATS = [("mp3", 55), ("m4a", 20), ("ogg", 15), ("flac", 10)]
CATALOG_START = 1614556800  # 2021-03-01, when the catalog service went up
CATALOG_SPAN = 4.2 * 365 * 86400


# ---------------------------------------------------------------- helpers

def pick_weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    x = rng.uniform(0, total)
    for value, weight in pairs:
        x -= weight
        if x <= 0:
            return value
    return pairs[-1][0]


def slug(text):
    out = []
    for ch in text.lower():
        if ch.isascii() and ch.isalnum():
            out.append(ch)
        elif out and out[-1] != "-":
            out.append("-")
    return "".join(out).strip("-") or "untitled"


def mmss(seconds):
    seconds = int(seconds)
    return f"{seconds // 60}:{seconds % 60:02d}"


def iso_ts(rng, when):
    """A timestamptz as PostgREST renders it: fraction without trailing zeros."""
    seconds = int(when)
    days, rest = divmod(seconds, 86400)
    y, m, d = civil_from_days(days)
    base = f"{y:04d}-{m:02d}-{d:02d}T{rest // 3600:02d}:{rest // 60 % 60:02d}:{rest % 60:02d}"
    if rng.random() < 0.8:
        base += "." + f"{rng.randint(1, 999999):06d}".rstrip("0")
    return base + "+00:00"


def civil_from_days(days):
    """Calendar date of a day count since 1970-01-01 (no time zone, no locale)."""
    days += 719468
    era = days // 146097
    doe = days - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return yoe + era * 400 + (m <= 2), m, d


def iso_date(rng, year):
    return f"{year:04d}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"


# ---------------------------------------------------------------- field makers

def make_title(rng):
    if rng.random() < 0.03:
        return rng.choice(NON_ASCII_TITLES)
    words = [w.capitalize() for w in rng.sample(WORDS, 3)]
    shape = rng.choice(TITLE_SHAPES)
    return shape.format(A=words[0], B=words[1], C=words[2]) + rng.choice(TITLE_SUFFIXES)


def messy_title(rng, title):
    r = rng.random()
    if r < 0.02:
        return f"  {title} "
    if r < 0.025:
        return None
    if r < 0.027:
        return ""
    return title


def make_author(rng):
    r = rng.random()
    if r < 0.80:
        return "Zephra"
    if r < 0.90:
        return f"Zephra feat. {rng.choice(FEATS)}"
    if r < 0.93:
        return f"Zephra & {rng.choice(FEATS)}"
    if r < 0.96:
        return " Zephra "
    return rng.choice([None, ""])


def make_credit_list(rng, names, max_n):
    chosen = rng.sample(names, rng.randint(1, max_n))
    r = rng.random()
    if r < 0.35:
        return "\r\n".join(chosen)
    if r < 0.50:
        return "\r\n\r\n  ".join(chosen) + "\n"
    if r < 0.60:
        return " · ".join(chosen)
    if r < 0.65:
        return chosen  # a list where a text belongs
    if r < 0.70:
        return "\n\n"
    return ", ".join(chosen)


def make_record_dates(rng, year):
    d = iso_date(rng, year)
    d2 = iso_date(rng, year + 1)
    shapes = [
        lambda: d,
        lambda: f"{d} (approx.)",
        lambda: f"Recorded:\n{d}",
        lambda: f"Recorded:\r\n{d}\r\n\r\nLeaked:\r\n{d}.",
        lambda: f"Early {year}\nFirst teased: \nJuly {year}",
        lambda: f"{d} studio take, day uncertain\nLeaked: {year + 1}",
        lambda: f"{year}-13-40",
        lambda: f"Summer {year}",
        lambda: f"Recorded:\n{d}\nSurfaced:\n{d2}..",
        lambda: f"{d}T00:00:00+00:00",
        lambda: None,
        lambda: "",
    ]
    weights = [20, 6, 14, 6, 5, 4, 1, 6, 4, 3, 25, 6]
    return rng.choices(shapes, weights)[0]()


def make_labelled_date(rng, label, year, p_null):
    if rng.random() < p_null:
        return None
    d = iso_date(rng, year)
    return rng.choice([d, f"{label}:\n{d}", f"{label}:\r\n{d}.", f"{d}T00:00:00+00:00",
                       f"Late {year}", f"{label}\n{d}\n\n{label}:\n{d}"])


def make_alt_titles(rng, title):
    """(alternateTitles, alternativeTitles) in the shapes the service holds."""
    r = rng.random()
    base = title.split(" (")[0] if isinstance(title, str) else "Untitled"
    other = f"{rng.choice(WORDS).capitalize()} {rng.choice(WORDS).capitalize()}"
    if r < 0.55:
        return None, None
    if r < 0.70:
        return [other], None
    if r < 0.78:
        return [other, f"{base} (Early)", other], None
    if r < 0.85:
        return f"{other} ", None
    if r < 0.90:
        return [], f"{other} "
    if r < 0.93:
        return [other, f" {other}", "", 7], None
    if r < 0.96:
        return None, [other]
    return "", [f"{base} v1", f"{base} v2"]


def make_duration(rng):
    seconds = rng.randint(45, 420)
    r = rng.random()
    if r < 0.70:
        dur = seconds
    elif r < 0.82:
        dur = seconds + rng.randint(1, 99) / 100
    elif r < 0.86:
        dur = str(seconds)  # number as text
    elif r < 0.95:
        dur = None
    else:
        dur = 0
    r = rng.random()
    if r < 0.55:
        length = mmss(seconds)
    elif r < 0.62:
        length = f"{seconds // 60:02d}:{seconds % 60:02d}"
    elif r < 0.65:
        length = mmss(seconds - 1)  # disagrees with the seconds, as real rows do
    elif r < 0.67:
        length = f"~{seconds // 60} min"
    elif r < 0.68:
        length = seconds  # a number where a text belongs
    elif r < 0.72:
        length = ""
    else:
        length = None
    return seconds, dur, length


def make_plays(rng):
    r = rng.random()
    if r < 0.85:
        return int(rng.paretovariate(1.3) * 40) - 40
    if r < 0.90:
        return None
    if r < 0.93:
        return str(rng.randint(0, 5000))
    if r < 0.95:
        return rng.randint(0, 500) + 0.0
    return 0


def make_lyrics(rng, seconds):
    """Lyrics text and the word timings over the song's length."""
    n_lines = rng.randint(6, 14)
    lines, timed = [], []
    t = round(rng.uniform(2.0, 14.0), 3)
    span = max(seconds, 30) - t
    step = span / (n_lines * 5.5)
    for i in range(n_lines):
        if i and rng.random() < 0.15:
            lines.append("")
        words = [rng.choice(WORDS) for _ in range(rng.randint(3, 7))]
        if rng.random() < 0.04:
            words.append(rng.choice(["café", "naïve", "déjà", "straße", "夜"]))
        words[0] = words[0].capitalize()
        lines.append(" ".join(words))
        for w in words:
            dur = step * rng.uniform(0.5, 1.4)
            timed.append((t, t + dur * 0.9, w))
            t += dur
    text = "\n".join(lines)
    r = rng.random()
    if r < 0.25:
        text = text.replace("\n", "\r\n")
    elif r < 0.30:
        text = "\r\n" + text.replace("\n", "\r") + "\r\n"
    elif r < 0.35:
        text = "\n\n" + text + "\n  "
    return text, timed


def word_items(rng, timed):
    items = []
    for start, end, text in timed:
        item = {"start": round(start, rng.choice([2, 3, 4])), "end": round(end, 3), "text": text}
        r = rng.random()
        if r < 0.01:
            item["start"] = f"{start:.2f}"  # number as text
        elif r < 0.012:
            del item["end"]
        elif r < 0.014:
            item["text"] = None
        elif r < 0.016:
            del item["text"]
        elif r < 0.017:
            item["start"] = "soon"
        items.append(item)
    return items


def make_source_metadata(rng, *, title, sub, disp, alt, alt2, lyrics, timed):
    sm = {}
    if alt is not None:
        sm["alternateTitles"] = alt
    if alt2 is not None:
        sm["alternativeTitles"] = alt2
    if disp is not None:
        sm["displayCategory"] = disp
    if sub is not None:
        key = "subcategory" if rng.random() < 0.7 else "subCategory"
        sm[key] = sub
    if rng.random() < 0.3:
        sm["uploadedBy"] = rng.choice(UPLOADERS)
    if rng.random() < 0.4:
        sm["bitrate"] = rng.choice(["320kbps", "128kbps", 320, 256, "VBR V0"])
    if rng.random() < 0.1:
        sm["instrumentals"] = rng.choice([True, ["Instrumental v1"], "Open verse"])
    if rng.random() < 0.15:
        key = "originalSongName" if rng.random() < 0.6 else "originalFileName"
        sm[key] = rng.choice([f"{slug(str(title))}_final.wav", f"ZPH_{rng.randint(1, 999):03d}.mp3",
                              f"{title} (old)"])
    if rng.random() < 0.05:
        sm["editedBy"] = rng.choice(UPLOADERS)
    if lyrics is not None:
        if rng.random() < 0.7:
            sm["lyricsSource" if rng.random() < 0.8 else "lyrics_source"] = rng.choice(LYRIC_SOURCES)
        if rng.random() < 0.3:
            sm["lyricsLayoutSource"] = rng.choice(LAYOUT_SOURCES)
    if timed:
        timing = {"version": rng.choice([2, 2, 2, 1, 0]), "words": word_items(rng, timed)}
        if rng.random() < 0.5:
            timing["source"] = rng.choice(["whisperx", "manual", "aligner"])
        r = rng.random()
        if r < 0.03:
            timing["words"] = []
        elif r < 0.05:
            timing["words"] = [{"start": w["start"], "text": w.get("text")} for w in timing["words"]]
        if rng.random() < 0.9:
            sm["lyricsWordTiming"] = timing
        else:
            sm["lyrics_word_timing"] = timing
        r = rng.random()
        if r < 0.25:
            sm["lyricsTimingEstimated"] = True
        elif r < 0.30:
            sm["lyricsTimingEstimated"] = False
        elif r < 0.33:
            sm["lyrics_timing_estimated"] = True
        r = rng.random()
        if r < 0.15:
            sm["lyricsTimingOffsetMs"] = rng.choice([250, -120, 80, 1500, -40])
        elif r < 0.20:
            sm["lyricsTimingOffsetMs"] = rng.choice([-120.7, 33.3])
        elif r < 0.23:
            sm["lyricsTimingOffsetMs"] = None
            sm["lyrics_timing_offset_ms"] = 250
        elif r < 0.26:
            sm["lyrics_timing_offset_ms"] = rng.choice([-120.7, 400])
        elif r < 0.27:
            sm["lyricsTimingOffsetMs"] = "-120"
        first = round(timed[0][0], 2)
        r = rng.random()
        if r < 0.3:
            sm["lyricsStartTimeSeconds"] = first
        elif r < 0.35:
            sm["lyricsStartTimeSeconds"] = 0
            sm["firstTimedLyricSeconds"] = first
    if rng.random() < 0.05:
        sm["lyricsTimingEstimated"] = rng.choice([0, "", None])
    return sm


# ---------------------------------------------------------------- rows

COLUMNS = [
    "id", "title", "author", "lyrics", "song_path", "image_path", "duration_seconds",
    "length", "source_category", "era", "created_at", "weekly_plays", "producers",
    "engineers", "recording_locations", "record_dates", "release_date", "preview_date",
    "date_leaked", "leak_type", "uploaded_by", "source", "source_metadata",
]


def audio_path(rng, song_id, title, era_slug, ext):
    clean = str(title).strip() if isinstance(title, str) and title.strip() else "Untitled"
    r = rng.random()
    if r < 0.80:
        return f"{era_slug}/{song_id}-{slug(clean)}.{ext}"
    spaced = "".join(ch for ch in clean if ch not in '/\\#?%"<>|*:').strip() or "Untitled"
    if r < 0.90:
        return f"/{era_slug}/{spaced}.{ext}/"
    if r < 0.95:
        return f"Zephra - {spaced} [{song_id}].{ext}"
    return f"{era_slug}/{song_id}-{slug(clean)}.{ext.upper()}"


def cover_path(rng, song_id, era_slug):
    r = rng.random()
    if r < 0.60:
        return f"covers/{era_slug}.png"
    if r < 0.72:
        return f"images/covers/{era_slug}.png"
    if r < 0.78:
        return f"/covers/{era_slug}.png/"
    if r < 0.84:
        return f"art/{song_id}.jpg"
    if r < 0.86:
        return f"art/missing-{song_id}.jpg"  # the host has no such file
    return rng.choice([None, None, ""])


def generate_rows(n_songs, seed):
    rng = random.Random(seed)
    id_space = range(1, int(n_songs * 1.12) + 2)
    ids = sorted(rng.sample(id_space, n_songs))
    era_of = sorted(rng.randrange(len(ERAS)) for _ in ids)  # ids grow with the eras
    rows = []
    stem_base = None
    batch_ts, batch_left = None, 0
    for song_id, era_index in zip(ids, era_of):
        name, era_slug, year, _, _ = ERAS[era_index]
        year_here = year + rng.randint(0, 1)
        is_stem = rng.random() < STEM_SHARE
        if is_stem and stem_base and stem_base[1] == era_index and rng.random() < 0.8:
            base_title = stem_base[0]
        else:
            base_title = make_title(rng)
            stem_base = (base_title, era_index)
        title = f"{base_title} ({rng.choice(STEM_PARTS)} Stem)" if is_stem else base_title
        category = pick_weighted(rng, CATEGORIES)
        if is_stem:
            sub = rng.choice(["Stem", "stem", "STEM"])
            category = rng.choice(["unreleased", "released", "miscellaneous", "unreleased"])
            disp = rng.choice(["Stems", "Stem", None])
        else:
            sub = rng.choice(SUBCATEGORIES) if rng.random() < 0.25 else None
            disp = rng.choice([None, None, "Unreleased", "Recording Session", "Remaster", "OG File",
                               {"label": "Best Of"}]) if rng.random() < 0.5 else None
        if category in ("recording_session", "Recording_Session") and not is_stem:
            title = rng.choice([f"Session {iso_date(rng, year_here)} - Take {rng.randint(1, 9)}",
                                f"{base_title} (Session)", base_title])
        seconds, dur, length = make_duration(rng)

        has_lyrics = not is_stem and rng.random() < 0.56
        lyrics, timed = None, None
        if has_lyrics:
            lyrics, timed = make_lyrics(rng, seconds)
            if rng.random() < 0.25:
                timed = None
            r = rng.random()
            if r < 0.02:
                lyrics, timed = "", None
            elif r < 0.03:
                lyrics, timed = "  \r\n ", None
        alt, alt2 = make_alt_titles(rng, title)
        ext = pick_weighted(rng, AUDIO_FORMATS)
        song_path = audio_path(rng, song_id, title, era_slug, ext) if rng.random() < 0.97 else \
            rng.choice([None, ""])
        if batch_left <= 0:
            # rows arrive over four years, roughly in id order, some in bulk imports
            when = CATALOG_START + (len(rows) / n_songs) * CATALOG_SPAN + rng.uniform(-3e6, 3e6)
            batch_ts = iso_ts(rng, when)
            batch_left = rng.choice([1, 1, 1, 1, 2, 3, 8, 25])
        batch_left -= 1
        created = batch_ts if rng.random() < 0.99 else None

        sm = make_source_metadata(rng, title=title, sub=sub, disp=disp, alt=alt, alt2=alt2,
                                  lyrics=lyrics, timed=timed)
        r = rng.random()
        if r < 0.03:
            sm = None
        elif r < 0.035:
            sm = rng.choice([[], "{}", ["alternateTitles"]])  # not an object
        row = {
            "id": song_id,
            "title": messy_title(rng, title),
            "author": make_author(rng),
            "lyrics": lyrics,
            "song_path": song_path,
            "image_path": cover_path(rng, song_id, era_slug),
            "duration_seconds": dur,
            "length": length,
            "source_category": category,
            "era": (name if rng.random() < 0.9 else f" {name} ") if rng.random() < 0.97
            else rng.choice([None, "", "  "]),
            "created_at": created,
            "weekly_plays": make_plays(rng),
            "producers": make_credit_list(rng, PRODUCERS, 3) if rng.random() < 0.7 else None,
            "engineers": make_credit_list(rng, ENGINEERS, 2) if rng.random() < 0.5 else None,
            "recording_locations": make_credit_list(rng, STUDIOS, 2) if rng.random() < 0.45 else None,
            "record_dates": make_record_dates(rng, year_here),
            "release_date": (rng.choice([iso_date(rng, year_here + 1), f"Released:\n{iso_date(rng, year_here + 1)}",
                                         f"{iso_date(rng, year_here + 1)}T00:00:00+00:00"])
                             if category == "released" else make_labelled_date(rng, "Released", year_here, 0.97)),
            "preview_date": make_labelled_date(rng, rng.choice(["Previewed", "Teased", "Preview"]), year_here, 0.8),
            "date_leaked": make_labelled_date(rng, "Leaked", year_here + 2, 0.55 if category != "released" else 0.95),
            "leak_type": rng.choice(LEAK_TYPES) if rng.random() < 0.5 else None,
            "uploaded_by": rng.choice(UPLOADERS + ["archivist_k\r\nzeph.vault"]) if rng.random() < 0.35 else None,
            "source": (rng.choice(SOURCES) if rng.random() < 0.95 else rng.choice([2, {"platform": "SoundCloud"}]))
            if rng.random() < 0.6 else None,
            "source_metadata": sm,
        }
        rows.append(row)

    spoil_rows(rng, rows)
    # Storage order is not id order, as in a heap table that has seen updates.
    order = list(range(len(rows)))
    for i in range(0, len(order) - 1, 7):
        j = min(len(order) - 1, i + rng.randint(0, 40))
        order[i], order[j] = order[j], order[i]
    return [rows[i] for i in order]


def spoil_rows(rng, rows):
    """A few rows with the ban word, hostile types and near-empty content."""
    needed = 19
    if len(rows) < 2 * needed:
        return
    picks = rng.sample(range(len(rows)), needed)
    ban = BAN_WORD_FORMS
    # banned through different tested fields
    rows[picks[0]]["title"] = f"{ban[0]} Interlude"
    rows[picks[0]]["lyrics"] = rows[picks[0]]["lyrics"] or "Qorvel said so\nand so it was"
    rows[picks[1]]["author"] = f"Zephra & {ban[1]}"
    rows[picks[2]]["uploaded_by"] = ban[3]
    rows[picks[3]]["producers"] = f"prod. {ban[4]}\r\nArlo Finch"
    sm = rows[picks[4]]["source_metadata"]
    if not isinstance(sm, dict):
        sm = rows[picks[4]]["source_metadata"] = {}
    sm["alternateTitles"] = ["Night Drive", f"by {ban[2]}"]
    rows[picks[5]]["title"] = f"{ban[1]} (remix)"
    rows[picks[5]]["lyrics"] = "Old lines\nthat must not stay"
    rows[picks[6]]["leak_type"] = f"{ban[0]} Leak"
    # hostile types and near-empty rows
    rows[picks[7]]["title"] = 1999
    rows[picks[8]]["title"] = ["Two", "Titles"]
    rows[picks[9]]["era"] = ["Glasshouse"]
    rows[picks[10]]["record_dates"] = {"recorded": "2019-01-01"}
    rows[picks[11]]["weekly_plays"] = "lots"
    rows[picks[12]]["duration_seconds"] = "3:12"
    rows[picks[13]]["source_category"] = 3
    rows[picks[14]]["created_at"] = None
    for k in (15, 16):
        row = rows[picks[k]]
        for col in COLUMNS:
            if col != "id":
                row[col] = None
    rows[picks[17]]["author"] = 42
    rows[picks[18]]["image_path"] = ["covers/glasshouse.png"]


def dump_rows(rows):
    """One row per line: diffable, and the same bytes for the same rows."""
    lines = [json.dumps(r, ensure_ascii=False, separators=(",", ":")) for r in rows]
    return ("[\n" + ",\n".join(lines) + "\n]\n").encode("utf-8")


# ---------------------------------------------------------------- main

def generate(out_dir, n_songs, seed, with_media):
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    rows = generate_rows(n_songs, seed)
    data = dump_rows(rows)
    tmp = out_dir / "songs.json.tmp"
    tmp.write_bytes(data)
    os.replace(tmp, out_dir / "songs.json")
    if with_media:
        demo_media.write_media(out_dir, rows, [(slug_, c1, c2) for _, slug_, _, c1, c2 in ERAS])
    return rows, hashlib.sha256(data).hexdigest()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="folder to write songs.json and media/ into")
    ap.add_argument("--songs", type=int, default=DEFAULT_SONGS)
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    ap.add_argument("--no-media", action="store_true", help="rows only: no ffmpeg, no covers")
    args = ap.parse_args(argv)
    if args.songs < 1:
        ap.error("--songs must be at least 1")
    if not args.no_media and not shutil.which("ffmpeg"):
        print("ffmpeg not found; install it or pass --no-media", file=sys.stderr)
        return 2
    rows, digest = generate(args.out, args.songs, args.seed, not args.no_media)
    print(f"wrote {len(rows)} songs to {Path(args.out) / 'songs.json'} (sha256 {digest[:16]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
