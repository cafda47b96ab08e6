#!/usr/bin/env python3
"""Draws the pictures of Skydesk's sign-in, sign-up, account, menu and settings pages
(skins/skydesk/img/sign/): the check box, the default avatar, the service's mark, the sign-in
banner and the menu icons. (The verdict icons beside the sign-up fields are the window's.) Plain shapes, written without any
imaging library so that the pictures can be drawn again on any machine:
python3 scripts/draw_skydesk_signpages.py"""

import math
import os

from pngfile import write_png

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "skydesk", "img", "sign")

BLUE = (33, 124, 230)
DEEP = (18, 74, 160)
GREY = (150, 150, 150)
WHITE = (255, 255, 255)


def png(name, w, h, pixel):
    write_png(os.path.join(OUT, name), w, h, pixel)


def clamp(a):
    return max(0.0, min(1.0, a))


def disc(cx, cy, r):
    """Coverage of a filled circle, with a one-pixel soft edge."""
    return lambda x, y: clamp(r - math.hypot(x - cx, y - cy) + 0.5)


def segment(ax, ay, bx, by, width):
    """Coverage of a thick line from a to b."""
    def cover(x, y):
        dx, dy = bx - ax, by - ay
        t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
        d = math.hypot(x - (ax + t * dx), y - (ay + t * dy))
        return clamp(width / 2 - d + 0.5)
    return cover


def rounded(x0, y0, x1, y1, r):
    """Coverage of a filled rounded rectangle."""
    def cover(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return clamp(r - math.hypot(x - cx, y - cy) + 0.5)
    return cover


def layers(w, h, parts):
    """parts: (coverage, colour) painted in order over a transparent ground."""
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        r = g = b = a = 0.0
        for cover, colour in parts:
            c = cover(px, py)
            if c <= 0:
                continue
            r = colour[0] * c + r * (1 - c)
            g = colour[1] * c + g * (1 - c)
            b = colour[2] * c + b * (1 - c)
            a = c + a * (1 - c)
        if a <= 0:
            return (0, 0, 0, 0)
        # Colours were blended as if premultiplied by coverage; undo that for a straight PNG.
        return (int(min(255, r / a)), int(min(255, g / a)), int(min(255, b / a)), int(255 * a))
    return pixel


def check_boxes():
    frame = rounded(1, 1, 15, 15, 2)
    inner = rounded(2, 2, 14, 14, 1.5)
    png("checkbox_off.png", 16, 16, layers(16, 16, [(frame, GREY), (inner, WHITE)]))
    tick = [(segment(4, 8.3, 7, 11, 1.8), WHITE), (segment(7, 11, 12, 5, 1.8), WHITE)]
    png("checkbox_on.png", 16, 16, layers(16, 16, [(frame, BLUE)] + tick))


def avatar():
    def head_and_body(x, y):
        head = disc(40, 31, 13)(x, y)
        body = disc(40, 80, 27)(x, y)
        return max(head, body)
    png("avatar_default.png", 80, 80,
        layers(80, 80, [(disc(40, 40, 40), (210, 220, 232)),
                        (lambda x, y: min(head_and_body(x, y), disc(40, 40, 39)(x, y)), WHITE)]))


def phone(x0, y0, x1, y1):
    """A phone outline with a screen and a home dot."""
    return [(rounded(x0, y0, x1, y1, 6), WHITE),
            (rounded(x0 + 3, y0 + 8, x1 - 3, y1 - 12, 2), BLUE),
            (disc((x0 + x1) / 2, y1 - 6, 2.5), BLUE)]


def mark():
    cloud = lambda x, y: max(disc(26, 38, 12)(x, y), disc(40, 30, 15)(x, y), disc(52, 40, 10)(x, y),
                             rounded(18, 38, 58, 50, 6)(x, y))
    png("mark.png", 64, 64,
        layers(64, 64, [(rounded(0, 0, 64, 64, 14), BLUE), (cloud, WHITE)] + phone(33, 24, 49, 54)))


def banner():
    w, h = 430, 570
    shapes = []
    for cx, cy, r, shade in ((60, 90, 70, 0.10), (380, 160, 110, 0.08), (120, 470, 150, 0.07),
                             (340, 520, 60, 0.12)):
        shapes.append((disc(cx, cy, r), shade))
    phones = phone(120, 200, 210, 360) + phone(230, 170, 320, 340)

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        t = (px / w + py / h) / 2
        col = [BLUE[i] * (1 - t) + DEEP[i] * t for i in range(3)]
        for cover, shade in shapes:
            c = cover(px, py) * shade
            col = [col[i] * (1 - c) + 255 * c for i in range(3)]
        for cover, colour in phones:
            c = cover(px, py)
            col = [col[i] * (1 - c) + colour[i] * c for i in range(3)]
        return (int(col[0]), int(col[1]), int(col[2]), 255)
    png("sign_banner.png", w, h, pixel)


def menu_icons():
    grey, white = (110, 120, 135), WHITE
    shapes = {
        "account": lambda: [(disc(10, 7, 4), None), (lambda x, y: min(disc(10, 21, 8)(x, y),
                                                                       1.0 if y < 18 else 0.0), None)],
        "device": lambda: [(rounded(5, 2, 15, 18, 2), None), (rounded(6.5, 4, 13.5, 14, 1), "hole"),
                           (disc(10, 16, 1), "hole")],
        "charge": lambda: [(disc(10, 10, 8), None), (disc(10, 10, 5.5), "hole"), (disc(10, 10, 3.5), None)],
        "buy": lambda: [(rounded(3, 6, 17, 18, 2), None), (segment(7, 6, 7, 3, 1.5), None),
                        (segment(13, 6, 13, 3, 1.5), None), (segment(7, 3, 13, 3, 1.5), None),
                        (segment(10, 9, 10, 15, 1.6), "hole"), (segment(7, 12, 13, 12, 1.6), "hole")],
        "setting": lambda: [(lambda x, y: max(disc(10, 10, 6.5)(x, y),
                                              *[disc(10 + 7.5 * math.cos(k * math.pi / 4),
                                                     10 + 7.5 * math.sin(k * math.pi / 4), 1.8)(x, y)
                                                for k in range(8)]), None),
                            (disc(10, 10, 2.8), "hole")],
        "app": lambda: [(rounded(2, 2, 9, 9, 2), None), (rounded(11, 2, 18, 9, 2), None),
                        (rounded(2, 11, 9, 18, 2), None), (rounded(11, 11, 18, 18, 2), None)],
        "file": lambda: [(lambda x, y: max(disc(7, 11, 4.5)(x, y), disc(11, 8, 5.5)(x, y),
                                           disc(14.5, 11.5, 4)(x, y), rounded(3, 11, 18, 15.5, 2)(x, y)),
                          None)],
        "notify": lambda: [(lambda x, y: max(disc(10, 9, 6)(x, y), rounded(4, 9, 16, 15, 1)(x, y)), None),
                           (rounded(2, 14, 18, 16, 1), None), (disc(10, 17.5, 2), None)],
    }
    for name, make in shapes.items():
        for suffix, colour in (("", grey), ("_sel", white)):
            parts = make()

            def cover(x, y, parts=parts):
                a = 0.0
                for c, kind in parts:
                    v = c(x, y)
                    a = a * (1 - v) if kind == "hole" else max(a, v)
                return a
            png("menu_" + name + suffix + ".png", 20, 20, layers(20, 20, [(cover, colour)]))


def main():
    os.makedirs(OUT, exist_ok=True)
    check_boxes()
    avatar()
    mark()
    banner()
    menu_icons()


if __name__ == "__main__":
    main()
