#!/usr/bin/env python3
"""Draws the small pictures of Player's skin (skins/player/): tool-bar icons and the loading
animations. Plain shapes on a transparent ground, written without any imaging library so that
the pictures can be drawn again on any machine: python3 scripts/draw_player_skin.py"""

import math
import os
import struct

from pngfile import write_png

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "player")


def png(path, w, h, pixel):
    write_png(path, w, h, pixel)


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


def overlay_pictures():
    """The key-mapping overlays: each picture in a bright look (editable) and a dim one."""
    def sized(name, w, h, draw, colour, alpha):
        def pixel(x, y):
            a = draw(x + 0.5, y + 0.5, w, h)
            return (colour[0], colour[1], colour[2], int(alpha * max(0.0, min(1.0, a))))

        png(os.path.join(OUT, name), w, h, pixel)

    def pad(x, y, w, h):  # the joystick's round pad with a ring round its middle
        r = math.hypot(x - w / 2, y - h / 2)
        disc = 0.45 if r < w / 2 - 1 else 0.0
        edge = 1.0 if abs(r - (w / 2 - 2)) < 1.5 or abs(r - w / 6) < 1.2 else 0.0
        return max(disc, edge)

    def keycap(x, y, w, h):  # a rounded key cap
        inside = 1 <= x <= w - 1 and 1 <= y <= h - 1
        corner = min(x, w - x) < 4 and min(y, h - y) < 4 and math.hypot(
            min(x, w - x) - 4, min(y, h - y) - 4) > 3.5
        if not inside or corner:
            return 0.0
        return 1.0 if x < 3 or x > w - 3 or y < 3 or y > h - 3 else 0.55

    def closer(x, y, w, h):  # a round close button with a cross
        r = math.hypot(x - w / 2, y - h / 2)
        if r > w / 2:
            return 0.0
        u, v = x - w / 2, y - h / 2
        return 1.0 if abs(abs(u) - abs(v)) < 1.1 and r < w / 2 - 3 else 0.6

    def target(x, y, w, h):  # the fire point: a filled dot in a ring
        r = math.hypot(x - w / 2, y - h / 2)
        return 1.0 if r < w / 7 or abs(r - (w / 2 - 3)) < 1.5 else 0.0

    def sight(x, y, w, h):  # the aim marker: cross hairs with a gap in the middle
        u, v = abs(x - w / 2), abs(y - h / 2)
        arm = (u < 1 and 5 < v < h / 2 - 1) or (v < 1 and 5 < u < w / 2 - 1)
        return 1.0 if arm or abs(math.hypot(u, v) - w / 4) < 1.0 else 0.0

    white, grey, red = (235, 235, 235), (150, 150, 150), (230, 70, 60)
    for name, (w, h), draw, bright in (("movebk", (158, 158), pad, white), ("keybk", (32, 32), keycap, white),
                                        ("shoot", (32, 32), target, red), ("sight", (32, 32), sight, red)):
        sized(name + "_over.png", w, h, draw, bright, 230)
        sized(name + ".png", w, h, draw, grey, 140)
    sized("keyclose.png", 16, 16, closer, red, 255)


def app_icon(x, y):
    # The program's icon: a phone, its screen lit.
    def rounded(l, t, r, b, rad):
        cx = min(max(x, l + rad), r - rad)
        cy = min(max(y, t + rad), b - rad)
        return l <= x <= r and t <= y <= b and math.hypot(x - cx, y - cy) <= rad
    if rounded(21, 39, 27, 42, 1.5):
        return (235, 235, 235, 255)
    if rounded(14, 8, 34, 37, 1):
        return (78, 194, 188, 255)
    if rounded(11, 3, 37, 45, 5):
        return (50, 56, 66, 255)
    return (0, 0, 0, 0)


def main():
    png(os.path.join(OUT, "icon.png"), 48, 48, lambda x, y: app_icon(x + 0.5, y + 0.5))
    overlay_pictures()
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
