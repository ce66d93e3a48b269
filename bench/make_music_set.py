#!/usr/bin/env python3
"""Writes the rendered tempo set into a folder: MIDI music from Debian packages played
through a General MIDI soundfont, named "<bpm>-<what>.wav" by the tempo read from the
MIDI file. Accompaniments in many styles come from mma's groove library at chosen
tempi, with drum loops made of their drum channel alone; the music of
planetblupi-music-midi and mma's own examples is taken where its tempo and metre are
steady (one tempo, a quarter-note beat). Each piece is cut to 40 s.

usage: make_music_set.py <folder>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SECONDS = 40
RATE = 44100

# (groove, tempo): styles of mma's library at tempi they are played at; 6/8 and 12/8
# grooves are left out, as their counted beat is not the MIDI quarter note.
GROOVES = [
    ("ballad", 66), ("slowblues", 70), ("rockballad", 74), ("popballad", 78), ("slowjazz", 82),
    ("slowcountry", 86), ("rb-ballad", 88), ("folk", 92), ("softrock", 96), ("bolero", 98),
    ("bossanova", 104), ("8beat", 106), ("rhumba", 110), ("rb", 114), ("50srock", 118),
    ("countryswing", 120), ("beguine", 122), ("softshoe", 124), ("basicrock", 126), ("mambo", 130),
    ("jazzrock", 132), ("chacha", 116), ("swing", 136), ("salsa", 140), ("westernswing", 144),
    ("bigband", 148), ("tango", 128), ("twist", 152), ("merengue", 156), ("ska", 160),
    ("polka", 164), ("dixie", 172), ("jive", 176), ("bebop", 184), ("fastswing", 192),
    ("bluegrass", 200), ("waltz", 96), ("jazzwaltz", 138), ("countrywaltz", 112), ("fastwaltz", 180),
    ("samba", 102), ("charleston", 190), ("zydeco", 146), ("trance", 134), ("calypso", 108),
]
# Drum loops: the drum channel of a groove alone, at other tempi.
DRUM_LOOPS = [
    ("8beat", 92), ("basicrock", 140), ("bossanova", 118), ("swing", 104), ("rhumba", 96),
    ("50srock", 168), ("salsa", 124), ("jazzwaltz", 150), ("ska", 186), ("softrock", 72),
    ("bvfunk", 100), ("shuffleboggie", 128),
]
CHORDS = ["C", "Am", "Dm7", "G7", "Em", "A7", "Dm", "G", "F", "Fm", "C", "G7"]


def read_vlq(data, at):
    value = 0
    while True:
        b = data[at]
        at += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, at


def write_vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def parse(path):
    """The header fields and, per track, its events as (delta, kind, bytes) where kind is
    'meta', 'sysex' or the channel (0..15)."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    length = struct.unpack(">I", data[4:8])[0]
    fmt, count, division = struct.unpack(">HHH", data[8:14])
    at = 8 + length
    tracks = []
    for _ in range(count):
        if data[at:at + 4] != b"MTrk":
            raise ValueError("bad track")
        size = struct.unpack(">I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        at += 8 + size
        events, i, status = [], 0, 0
        while i < len(body):
            delta, i = read_vlq(body, i)
            b = body[i]
            if b == 0xFF:
                kind = body[i + 1]
                n, j = read_vlq(body, i + 2)
                events.append((delta, "meta", body[i:j + n], kind, body[j:j + n]))
                i = j + n
            elif b in (0xF0, 0xF7):
                n, j = read_vlq(body, i + 1)
                events.append((delta, "sysex", body[i:j + n], None, None))
                i = j + n
            else:
                if b & 0x80:
                    status = b
                    i += 1
                size = 1 if (status & 0xF0) in (0xC0, 0xD0) else 2
                events.append((delta, status & 0x0F, bytes([status]) + body[i:i + size], None, None))
                i += size
        tracks.append(events)
    return fmt, division, tracks


def steady_tempo(path):
    """The tempo in quarter notes per minute when the file holds one tempo and only
    quarter-note metres; None otherwise."""
    try:
        _, division, tracks = parse(path)
    except (ValueError, IndexError, struct.error):
        return None
    if division & 0x8000:
        return None
    tempi = set()
    for events in tracks:
        for _, kind, _, meta, payload in events:
            if kind != "meta":
                continue
            if meta == 0x51 and len(payload) == 3:
                tempi.add(int.from_bytes(payload, "big"))
            elif meta == 0x58 and len(payload) >= 2 and payload[1] != 2:
                return None
    if len(tempi) > 1 and max(tempi) > min(tempi) * 1.005:
        return None
    return 60e6 / (tempi.pop() if tempi else 500000)


def drums_only(src, dst):
    fmt, division, tracks = parse(src)
    out = bytearray(b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division))
    for events in tracks:
        body, carried = bytearray(), 0
        for delta, kind, raw, _, _ in events:
            if kind not in ("meta", "sysex") and kind != 9:
                carried += delta
                continue
            body += write_vlq(carried + delta) + raw
            carried = 0
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    open(dst, "wb").write(out)


def run(args):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def render(mid, wav, start=0.0):
    raw = wav + ".full.wav"
    ok = run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", raw, SOUNDFONT, mid])
    ok = ok and run(["sox", raw, "-r", str(RATE), "-c", "2", "-b", "16", wav, "trim", str(start), str(SECONDS)])
    if os.path.exists(raw):
        os.remove(raw)
    # A piece shorter than the cut is kept only when it lasts at least 20 s.
    if ok:
        frames = (os.path.getsize(wav) - 44) // 4
        if frames < 20 * RATE:
            os.remove(wav)
            return False
    return ok


def groove_midi(work, groove, tempo):
    beats = 3 if "waltz" in groove else 4
    bars = int(SECONDS * tempo / 60 / beats) + 2
    text = ["Tempo %d" % tempo, "Groove %s" % groove]
    text += ["%d %s" % (i + 1, CHORDS[i % len(CHORDS)]) for i in range(bars)]
    source = os.path.join(work, "%s-%d.mma" % (groove, tempo))
    with open(source, "w") as f:
        f.write("\n".join(text) + "\n")
    mid = source[:-4] + ".mid"
    if not run(["mma", "-f", mid, source]) or not os.path.exists(mid):
        return None
    return mid


def name(bpm):
    return ("%.2f" % bpm).rstrip("0").rstrip(".")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()
    made = 0
    try:
        for groove, tempo in GROOVES:
            mid = groove_midi(work, groove, tempo)
            bpm = steady_tempo(mid) if mid else None
            if bpm and render(mid, os.path.join(out, "%s-%s.wav" % (name(bpm), groove))):
                made += 1
        for groove, tempo in DRUM_LOOPS:
            mid = groove_midi(work, groove, tempo)
            bpm = steady_tempo(mid) if mid else None
            if not bpm:
                continue
            drums = mid[:-4] + "-drums.mid"
            drums_only(mid, drums)
            if render(drums, os.path.join(out, "%s-drums-%s.wav" % (name(bpm), groove))):
                made += 1
        found = []
        for folder in ("/usr/share/planetblupi/music", "/usr/share/doc/mma/examples"):
            for root, _, files in os.walk(folder):
                found += [os.path.join(root, f) for f in files if f.endswith(".mid")]
        for mid in sorted(found):
            bpm = steady_tempo(mid)
            what = os.path.basename(os.path.dirname(mid)) + "-" + os.path.basename(mid)[:-4]
            if bpm and render(mid, os.path.join(out, "%s-%s.wav" % (name(bpm), what)), start=2.0):
                made += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d pieces" % made)
    return 0 if made > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
