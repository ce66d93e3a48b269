#!/usr/bin/env python3
"""Prints the chunk layout of a WAV file written by the program, byte for byte, and
fails when a size field disagrees with the bytes around it."""
import struct
import sys


def fail(message):
    print("BAD " + message)
    sys.exit(1)


data = open(sys.argv[1], "rb").read()
magic = data[0:4]
if magic not in (b"RIFF", b"VLMR"):
    fail("magic")
wide = magic == b"VLMR"
width = 8 if wide else 4
fmt = "<Q" if wide else "<I"


def size_at(pos):
    return struct.unpack_from(fmt, data, pos)[0]


top = size_at(4)
if top != len(data) - (12 if wide else 8):
    fail("top-level size %d for %d bytes" % (top, len(data)))
pos = 4 + width
if data[pos:pos + 4] != b"WAVE" or data[pos + 4:pos + 8] != b"fmt ":
    fail("form")
pos += 8
if size_at(pos) != 16:
    fail("fmt size")
pos += width
print("%s fmt %d %d %d %d %d %d" % ((magic.decode(),) + struct.unpack_from("<HHIIHH", data, pos)))
pos += 16
if data[pos:pos + 4] != b"LIST":
    fail("LIST at %d" % pos)
list_size = size_at(pos + 4)
list_start = pos + 4 + width
if data[list_start:list_start + 4] != b"INFO":
    fail("INFO")
pos = list_start + 4
while pos < list_start + list_size:
    ident = data[pos:pos + 4].decode()
    size = struct.unpack_from("<I", data, pos + 4)[0]
    text = data[pos + 8:pos + 8 + size]
    if not text.endswith(b"\0") or b"\0" in text[:-1]:
        fail("text of %s" % ident)
    pos += 8 + size
    pad = 0
    if pos & 1:
        if data[pos] != 0:
            fail("pad of %s" % ident)
        pad = 1
        pos += 1
    shown = text[:-1].decode("utf-8")
    if ident == "ISFT":
        shown = shown.split(" \t")[0]
    print("%s %d pad=%d %s" % (ident, size, pad, shown))
if pos != list_start + list_size:
    fail("list size %d, entries end at %d" % (list_size, pos))
if data[pos:pos + 4] != b"data":
    fail("data at %d" % pos)
data_size = size_at(pos + 4)
first = pos + 4 + width
if data_size != len(data) - first:
    fail("data size %d with %d bytes after %d" % (data_size, len(data) - first, first))
print("data at %d size %d first sample %d" % (pos, data_size, first))
