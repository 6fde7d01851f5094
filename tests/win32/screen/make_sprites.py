#!/usr/bin/env python3
"""Writes the PNG sprites of the README's image examples into a folder:

  sprite.png  64x64 RGBA: an orange ball with an anti-aliased edge and a white highlight,
              over a soft shadow that fades out below and to the right of it
  sheet.png   128x32 RGBA: four 32x32 frames of a walker, its eye on the right

usage: make_sprites.py DIR
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def coverage(distance):
    """How much of a pixel a shape's edge at this signed distance covers."""
    return max(0.0, min(1.0, 0.5 - distance))


def ball(x, y):
    cx = cy = 28.0
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - 22
    inside = coverage(d)
    # The shadow: a blurred disc offset down and right, at most half dark.
    ds = math.hypot(x + 0.5 - cx - 6, y + 0.5 - cy - 6) - 20
    shadow = 0.5 * max(0.0, min(1.0, (6 - ds) / 12))
    highlight = coverage(math.hypot(x + 0.5 - 20, y + 0.5 - 20) - 5)
    r, g, b = 255, 160, 40
    r, g, b = (round(c + (255 - c) * highlight) for c in (r, g, b))
    a = inside + shadow * (1 - inside)
    if a <= 0:
        return (0, 0, 0, 0)
    # Colour over the black shadow, as straight (not premultiplied) values.
    return (round(r * inside / a), round(g * inside / a), round(b * inside / a), round(255 * a))


def walker(x, y):
    frame, fx = divmod(x, 32)
    step = (0, 2, 0, -2)[frame]
    body = 8 <= fx < 24 and 4 <= y < 24
    legs = (10 + step <= fx < 14 + step or 18 - step <= fx < 22 - step) and 24 <= y < 30
    eye = 18 <= fx < 22 and 8 <= y < 12
    if eye:
        return (250, 250, 250, 255)
    if body or legs:
        return (40, 160, 40, 255)
    return (0, 0, 0, 0)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "sprite.png"), 64, 64, ball)
    write_png(os.path.join(out, "sheet.png"), 128, 32, walker)


if __name__ == "__main__":
    main()
