#!/usr/bin/env python3
"""Draws the pictures of Skydesk's window frame (skins/skydesk/img/): the program's logo (also the
tray icon), the caption's buttons, the update page's picture and progress bar, and the check marks
of the sign-up form's fields. Plain shapes, written without any imaging library so that the
pictures can be drawn again on any machine: python3 scripts/draw_skydesk_frame.py"""

import math
import os

from pngfile import write_png

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "skydesk", "img")

BLUE = (0x2B, 0x78, 0xE4)
WHITE = (0xFF, 0xFF, 0xFF)
GREEN = (0x2E, 0xB8, 0x5C)
RED = (0xE0, 0x43, 0x43)


def png(name, w, h, pixel):
    write_png(os.path.join(OUT, name), w, h, pixel)


def clamp(a):
    return max(0.0, min(1.0, a))


def over(layers, x, y, ground=None):
    """Paints (colour, coverage function) layers in order over a ground colour (or transparent)."""
    r, g, b, a = (ground + (1.0,)) if ground else (0, 0, 0, 0.0)
    for colour, cover in layers:
        c = clamp(cover(x + 0.5, y + 0.5))
        if c <= 0:
            continue
        na = c + a * (1 - c)
        r = (colour[0] * c + r * a * (1 - c)) / na
        g = (colour[1] * c + g * a * (1 - c)) / na
        b = (colour[2] * c + b * a * (1 - c)) / na
        a = na
    return (int(round(r)), int(round(g)), int(round(b)), int(round(255 * a)))


def disc(cx, cy, radius):
    return lambda x, y: radius - math.hypot(x - cx, y - cy) + 0.5


def ring(cx, cy, radius, width):
    return lambda x, y: width / 2 - abs(math.hypot(x - cx, y - cy) - radius) + 0.5


def segment(x0, y0, x1, y1, width):
    def cover(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return width / 2 - math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) + 0.5
    return cover


def rounded_rect(x0, y0, x1, y1, radius):
    def cover(x, y):
        qx = max(x0 + radius - x, 0, x - (x1 - radius))
        qy = max(y0 + radius - y, 0, y - (y1 - radius))
        return radius - math.hypot(qx, qy) + 0.5 if (x0 <= x <= x1 and y0 <= y <= y1) or qx or qy else 0
    return cover


def union(*covers):
    return lambda x, y: max(c(x, y) for c in covers)


def minus(a, b):
    return lambda x, y: min(clamp(a(x, y)), 1 - clamp(b(x, y)))


def draw(name, w, h, layers, ground=None):
    png(name, w, h, lambda x, y: over(layers, x, y, ground))


def logo(name, size):
    """A phone in a cloud-blue rounded square."""
    s = size / 32.0
    phone = minus(rounded_rect(10 * s, 5 * s, 22 * s, 27 * s, 2.5 * s), rounded_rect(12 * s, 8 * s, 20 * s, 22 * s, 0.5 * s))
    button = disc(16 * s, 24.5 * s, 1.2 * s)
    draw(name, size, size, [(BLUE, rounded_rect(0, 0, size, size, 6 * s)), (WHITE, phone), (WHITE, button)])


def caption_buttons():
    """Caption buttons, 30 x 30: white glyphs; hot: on a lighter square (the close button: red)."""
    glyphs = {
        "help": union(ring(15, 15, 8, 1.6),
                      lambda x, y: max(ring(15, 12.5, 2.6, 1.6)(x, y) if y < 13.5 or x > 15 else 0,
                                       segment(15, 15, 15, 16.5, 1.6)(x, y)),
                      disc(15, 19.5, 1.1)),
        "setting": union(minus(disc(15, 15, 7.5), disc(15, 15, 3)),
                         *[segment(15 + 7 * math.cos(k * math.pi / 4), 15 + 7 * math.sin(k * math.pi / 4),
                                   15 + 9.5 * math.cos(k * math.pi / 4), 15 + 9.5 * math.sin(k * math.pi / 4), 2.6)
                           for k in range(8)]),
        "min": segment(9, 15, 21, 15, 1.6),
        "close": union(segment(10, 10, 20, 20, 1.6), segment(20, 10, 10, 20, 1.6)),
    }
    for kind, glyph in glyphs.items():
        draw("btn_%s.png" % kind, 30, 30, [(WHITE, glyph)])
        hot = RED if kind == "close" else (0x55, 0x93, 0xEA)
        draw("btn_%s_hot.png" % kind, 30, 30, [(hot, rounded_rect(1, 1, 29, 29, 4)), (WHITE, glyph)])


def update_picture():
    """The update page: a cloud with a downward arrow, 120 x 90."""
    cloud = union(disc(42, 52, 20), disc(64, 40, 24), disc(86, 54, 18), rounded_rect(24, 50, 102, 72, 10))
    arrow = union(segment(63, 38, 63, 62, 6), segment(52, 52, 63, 63, 6), segment(74, 52, 63, 63, 6))
    draw("update.png", 120, 90, [((0xCF, 0xE0, 0xF8), cloud), (BLUE, arrow)])


def progress_bar():
    draw("progress_bk.png", 400, 10, [((0xDD, 0xE3, 0xEC), rounded_rect(0, 0, 400, 10, 5))])
    draw("progress_fore.png", 400, 10, [(BLUE, rounded_rect(0, 0, 400, 10, 5))])


def field_marks():
    """The sign-up form's verdicts beside a field, 15 x 15."""
    draw("ok_15.png", 15, 15, [(GREEN, disc(7.5, 7.5, 7)), (WHITE, union(segment(4, 7.8, 6.5, 10.3, 1.6),
                                                                          segment(6.5, 10.3, 11, 4.8, 1.6)))])
    draw("error_15.png", 15, 15, [(RED, disc(7.5, 7.5, 7)), (WHITE, union(segment(5, 5, 10, 10, 1.6),
                                                                        segment(10, 5, 5, 10, 1.6)))])


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    logo("logo.png", 32)
    logo("logo_64.png", 64)
    caption_buttons()
    update_picture()
    progress_bar()
    field_marks()
