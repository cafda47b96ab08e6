#!/usr/bin/env python3
"""Draws the small pictures of Player's skin (skins/player/): tool-bar icons and the loading
animations. Plain shapes on a transparent ground, written without any imaging library so that
the pictures can be drawn again on any machine: python3 scripts/draw_player_skin.py"""

import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "player")


def png(path, w, h, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def gif(path, w, h, palette, frames, delay_cs):
    """frames: lists of palette indexes (w * h each); colour 0 is transparent."""
    pal = b"".join(bytes(c) for c in palette) + b"\x00\x00\x00" * (256 - len(palette))
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + pal
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x08"
        # 9-bit codes with a clear code before the table could grow: plain, valid LZW.
        bits, nbits, body = 0, 0, bytearray()

        def put(code):
            nonlocal bits, nbits
            bits |= code << nbits
            nbits += 9
            while nbits >= 8:
                body.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8

        for i, p in enumerate(frame):
            if i % 250 == 0:
                put(256)
            put(p)
        put(257)
        if nbits:
            body.append(bits & 0xFF)
        for i in range(0, len(body), 255):
            block = body[i:i + 255]
            out += bytes([len(block)]) + bytes(block)
        out += b"\x00"
    out += b"\x3B"
    with open(path, "wb") as f:
        f.write(out)


def icon(name, draw, colour):
    def pixel(x, y):
        a = draw(x + 0.5, y + 0.5)
        return (colour[0], colour[1], colour[2], int(255 * max(0.0, min(1.0, a))))

    png(os.path.join(OUT, name), 20, 20, pixel)


def ring(cx, cy, r, width):
    return lambda x, y: 1.0 - abs(math.hypot(x - cx, y - cy) - r) / width if abs(
        math.hypot(x - cx, y - cy) - r) < width else 0.0


def key(x, y):  # a key cap: rounded square outline with a dot
    inside = 3 <= x <= 17 and 3 <= y <= 17
    edge = inside and (x < 5 or x > 15 or y < 5 or y > 15)
    dot = math.hypot(x - 10, y - 10) < 2.5
    return 1.0 if edge or dot else 0.0


def cross(x, y):  # cross hairs in a ring
    line = (abs(x - 10) < 1 and 2 <= y <= 18) or (abs(y - 10) < 1 and 2 <= x <= 18)
    return max(1.0 if line else 0.0, ring(10, 10, 6, 1.2)(x, y))


def play(x, y):  # a triangle pointing right
    return 1.0 if 5 <= x <= 16 and abs(y - 10) <= (16 - x) * 0.6 else 0.0


def bubble(x, y):
    """The quality popup's ground: a light rounded box with a small pointer at its bottom middle,
    88 x 120 (the popup's size), the pointer over the "bitrate" button below it."""
    left, top, right, bottom, r = 1, 1, 87, 111, 4
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    box = left <= x <= right and top <= y <= bottom and math.hypot(x - cx, y - cy) <= r
    pointer = bottom <= y <= 119 and abs(x - 44) <= (119 - y)
    return box or pointer


def textarea(x, y):
    inside = bubble(x + 0.5, y + 0.5)
    if not inside:
        return (0, 0, 0, 0)
    edge = not all(bubble(x + 0.5 + dx, y + 0.5 + dy) for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)))
    return (205, 205, 205, 255) if edge else (255, 255, 255, 250)


def main():
    png(os.path.join(OUT, "textarea.png"), 88, 120, textarea)
    grey, green = (120, 120, 120), (40, 170, 90)
    for name, draw in (("key", key), ("debug", cross), ("run", play)):
        icon(name + "_off.png", draw, grey)
        icon(name + "_on.png", draw, green)
    palette = [(0, 0, 0), (200, 200, 200), (120, 120, 120), (70, 70, 70)]
    for name, (w, h) in (("loading_v.gif", (48, 48)), ("loading.gif", (48, 48))):
        frames = []
        for step in range(8):
            frame = [0] * (w * h)
            for dot in range(8):
                angle = 2 * math.pi * dot / 8
                cx, cy = w / 2 + 16 * math.cos(angle), h / 2 + 16 * math.sin(angle)
                shade = 1 + min(2, (dot - step) % 8 // 3)
                for y in range(h):
                    for x in range(w):
                        if math.hypot(x + 0.5 - cx, y + 0.5 - cy) < 3.5:
                            frame[y * w + x] = shade
            frames.append(frame)
        gif(os.path.join(OUT, name), w, h, palette, frames, 10)


if __name__ == "__main__":
    main()
