#!/usr/bin/env python3
"""Draws the face images of the chat (our own simple art) and writes faces.qrc.

Numbered faces become ics_<n>.png (n = 1..182); named faces become named_<k>.png, exposed in
the resource under their Chinese name through an alias. Run from this folder:
    python3 make_faces.py
Only the standard library is used; the output is committed, so the build needs no Python.
"""
import colorsys
import math
import re
import struct
import zlib
from pathlib import Path

SIZE = 32
HERE = Path(__file__).resolve().parent
TABLE = HERE.parent.parent / "src" / "FaceTable.cpp"


def png(pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def face(seed):
    hue = (seed * 0.618034) % 1.0
    r, g, b = (int(c * 255) for c in colorsys.hsv_to_rgb(hue, 0.55, 0.98))
    eye_dx = 5 + seed % 3
    mouth = seed % 4  # smile, flat, open, frown
    rows = []
    c = (SIZE - 1) / 2.0
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            px = (0, 0, 0, 0)
            if d <= 14.5:
                px = (r, g, b, 255)
                if d > 13.5:
                    px = (r // 2, g // 2, b // 2, 255)
                for ex in (c - eye_dx, c + eye_dx):
                    if math.hypot(x - ex, y - (c - 4)) <= 2.0:
                        px = (40, 40, 40, 255)
                dx = x - c
                if abs(dx) <= 7:
                    if mouth == 0 and abs(y - (c + 4 + (49 - dx * dx) / 20.0)) <= 0.8:
                        px = (40, 40, 40, 255)
                    elif mouth == 1 and abs(y - (c + 6)) <= 0.6 and abs(dx) <= 5:
                        px = (40, 40, 40, 255)
                    elif mouth == 2 and math.hypot(dx, y - (c + 6)) <= 3.0:
                        px = (120, 20, 20, 255)
                    elif mouth == 3 and abs(y - (c + 8 - (49 - dx * dx) / 20.0)) <= 0.8:
                        px = (40, 40, 40, 255)
            row.extend(px)
        rows.append(row)
    return png(rows)


def main():
    source = TABLE.read_text(encoding="utf-8")
    numbered = re.findall(r'"([^"]*)"', source.split("kNumberedFaces[] = {")[1].split("};")[0])
    named = re.findall(r'\{"([^"]*)", "[^"]*"\}', source.split("kNamedFaces[][2] = {")[1].split("};")[0])
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/corvanel/images">']
    for n in range(1, len(numbered) + 1):
        (HERE / f"ics_{n}.png").write_bytes(face(n))
        lines.append(f'    <file alias="ics_{n}.png">faces/ics_{n}.png</file>')
    for k, name in enumerate(named, start=1):
        (HERE / f"named_{k}.png").write_bytes(face(1000 + k))
        lines.append(f'    <file alias="{name}.png">faces/named_{k}.png</file>')
    lines += ['</qresource>', '</RCC>', '']
    (HERE.parent / "faces.qrc").write_text("\n".join(lines), encoding="utf-8")


if __name__ == "__main__":
    main()
