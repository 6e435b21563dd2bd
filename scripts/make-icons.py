#!/usr/bin/env python3
"""Draws the program's icon set (a candle on a crest) into config/icons/icon-<size>.png.

Run once by hand when the artwork changes; the PNGs are committed and compiled in."""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
GOLD = (201, 162, 39)
TEAL = (31, 78, 90)
CREAM = (243, 233, 210)
FLAME = (242, 158, 56)


def shield(u, v, inset):
    top, half, shoulder, bottom = 0.08 + inset, 0.36 - inset, 0.55, 0.94 - inset
    if v < top or v > bottom:
        return False
    d = abs(u - 0.5)
    if v <= shoulder:
        return d <= half
    t = (v - shoulder) / (bottom - shoulder)
    return d <= half * math.sqrt(max(0.0, 1 - t * t))


def flame(u, v):
    cx, cy, r, tip = 0.5, 0.42, 0.085, 0.19
    if (u - cx) ** 2 + (v - cy) ** 2 <= r * r:
        return True
    if tip <= v <= cy:
        return abs(u - cx) <= r * (v - tip) / (cy - tip)
    return False


def colour_at(u, v):
    if not shield(u, v, 0.0):
        return None
    if not shield(u, v, 0.05):
        return GOLD
    if flame(u, v):
        return FLAME
    if 0.42 <= u <= 0.58 and 0.54 <= v <= 0.80:
        return CREAM
    return TEAL


def render(size, samples=4):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((x + (sx + 0.5) / samples) / size,
                                  (y + (sy + 0.5) / samples) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes(round(a / hits) for a in acc)
                row.append(round(255 * hits / samples ** 2))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "config", "icons")
    for size in SIZES:
        with open(os.path.join(out, f"icon-{size}.png"), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
