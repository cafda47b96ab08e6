#!/usr/bin/env python3
"""Draws Tilewall's images (skins/tilewall/<id>.png) at the sizes its layout uses.

Run it again after changing a drawing: python3 scripts/draw_tilewall_images.py
Only the standard library is used (PNG written by scripts/pngfile.py), so any machine can redraw them.
"""
import math
import os

from pngfile import write_raw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "tilewall")


def write_png(path, width, height, pixel, alpha=True, samples=4):
    """pixel(x, y) -> (r, g, b, a) with x, y in pixel units (floats); supersampled `samples`²."""
    rows = []
    offsets = [(i + 0.5) / samples for i in range(samples)]
    n = samples * samples
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for oy in offsets:
                for ox in offsets:
                    r, g, b, a = pixel(x + ox, y + oy)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / n
            if a > 0:
                px = [acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3]]
            else:
                px = [0, 0, 0]
            if alpha:
                row += bytes(int(round(max(0, min(255, v)))) for v in px + [a])
            else:
                row += bytes(int(round(max(0, min(255, v)))) for v in px)
        rows.append(bytes(row))
    write_raw(path, width, height, b"".join(rows), alpha)


def over(top, bottom):
    """Straight-alpha source-over of two (r, g, b, a) colours."""
    ta, ba = top[3] / 255.0, bottom[3] / 255.0
    a = ta + ba * (1 - ta)
    if a == 0:
        return (0, 0, 0, 0)
    c = [(top[i] * ta + bottom[i] * ba * (1 - ta)) / a for i in range(3)]
    return (c[0], c[1], c[2], a * 255)


def in_round_rect(x, y, l, t, r, b, radius):
    cx = min(max(x, l + radius), r - radius)
    cy = min(max(y, t + radius), b - radius)
    return l <= x <= r and t <= y <= b and (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def near_segment(x, y, x1, y1, x2, y2, width):
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0, min(1, ((x - x1) * dx + (y - y1) * dy) / length2))
    px, py = x1 + t * dx, y1 + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2


CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)


def caption_button(fill, glyph):
    def pixel(x, y):
        base = fill if fill else CLEAR
        return WHITE if glyph(x, y) else base
    return pixel


def cross(x, y):
    return near_segment(x, y, 11, 10, 21, 20, 1.6) or near_segment(x, y, 21, 10, 11, 20, 1.6)


def dash(x, y):
    return near_segment(x, y, 11, 15, 21, 15, 1.6)


def page_button(fill):
    def pixel(x, y):
        return fill if in_round_rect(x, y, 0.5, 0.5, 79.5, 29.5, 6) else CLEAR
    return pixel


def plain_button(fill):
    def pixel(x, y):
        return fill if in_round_rect(x, y, 0.5, 0.5, 81.5, 23.5, 5) else CLEAR
    return pixel


def background(x, y):
    if y < 30:
        return (28, 38, 54, 255)
    t = (y - 30) / 690.0
    return (int(46 - 14 * t), int(58 - 16 * t), int(78 - 20 * t), 255)


def tile_frame(x, y):
    w, h = 288, 533
    if not in_round_rect(x, y, 0, 0, w, h, 10):
        return CLEAR
    if in_round_rect(x, y, 3, 3, w - 3, h - 3, 8):
        return (18, 20, 26, 255)
    return (120, 140, 170, 255)


def back_icon(w, h):
    s = h / 15.0
    cx = w / 2.0
    def pixel(x, y):
        # A left-pointing triangle outline.
        a = (cx + 4 * s, 2.5 * s)
        b = (cx - 4 * s, 7.5 * s)
        c = (cx + 4 * s, 12.5 * s)
        if near_segment(x, y, *a, *b, 1.4 * s) or near_segment(x, y, *b, *c, 1.4 * s) or near_segment(x, y, *c, *a, 1.4 * s):
            return WHITE
        return CLEAR
    return pixel


def home_icon(w, h):
    s = h / 15.0
    cx, cy = w / 2.0, h / 2.0
    def pixel(x, y):
        d = math.hypot(x - cx, y - cy)
        return WHITE if abs(d - 5 * s) <= 0.8 * s else CLEAR
    return pixel


def task_icon(w, h):
    s = h / 15.0
    cx = w / 2.0
    def pixel(x, y):
        l, r, t, b = cx - 5 * s, cx + 5 * s, 2.5 * s, 12.5 * s
        edge = 0.8 * s
        on_frame = (l - edge <= x <= r + edge and t - edge <= y <= b + edge) and not (
            l + edge < x < r - edge and t + edge < y < b - edge)
        return WHITE if on_frame else CLEAR
    return pixel


def placeholder(x, y):
    w, h = 150, 250
    body = (58, 62, 70, 255)
    if in_round_rect(x, y, 45, 70, 105, 180, 8) and not in_round_rect(x, y, 48, 73, 102, 177, 6):
        return (150, 156, 168, 255)
    if near_segment(x, y, 60, 110, 90, 140, 3) or near_segment(x, y, 90, 110, 60, 140, 3):
        return (200, 90, 90, 255)
    return body


def icon(x, y):
    # Four tiles, the first (the master) larger and brighter.
    if in_round_rect(x, y, 4, 4, 26, 44, 3):
        return (90, 170, 250, 255)
    for (l, t) in ((30, 4), (30, 25)):
        if in_round_rect(x, y, l, t, l + 14, t + 19, 2):
            return (200, 215, 235, 255)
    return CLEAR


def main():
    os.makedirs(OUT, exist_ok=True)
    images = [
        (101, 32, 30, caption_button((170, 30, 30, 255), cross)),
        (102, 32, 30, caption_button((220, 60, 60, 255), cross)),
        (103, 32, 30, caption_button(None, cross)),
        (104, 32, 30, caption_button((60, 70, 90, 255), dash)),
        (105, 32, 30, caption_button((90, 104, 130, 255), dash)),
        (106, 32, 30, caption_button(None, dash)),
        (107, 80, 30, page_button((40, 110, 200, 255))),
        (108, 80, 30, page_button((70, 140, 230, 255))),
        (109, 82, 24, plain_button((90, 100, 120, 255))),
        (110, 82, 24, plain_button((110, 120, 140, 255))),
        (111, 82, 24, plain_button((70, 80, 100, 255))),
        (113, 288, 533, tile_frame),
        (114, 28, 15, back_icon(28, 15)),
        (115, 15, 8, back_icon(15, 8)),
        (116, 28, 15, home_icon(28, 15)),
        (117, 15, 8, home_icon(15, 8)),
        (118, 30, 15, task_icon(30, 15)),
        (119, 17, 8, task_icon(17, 8)),
        (120, 48, 48, icon),
    ]
    for number, w, h, pixel in images:
        write_png(os.path.join(OUT, "%d.png" % number), w, h, pixel, samples=1 if w * h > 100000 else 4)
    # Large and flat: one sample a pixel is enough.
    write_png(os.path.join(OUT, "112.png"), 1000, 720, background, samples=1)
    write_png(os.path.join(OUT, "121.png"), 150, 250, placeholder, alpha=False, samples=2)


if __name__ == "__main__":
    main()
