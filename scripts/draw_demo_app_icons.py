#!/usr/bin/env python3
"""Draws the icons of the demo's app market (tests/peers/service/demoicons/<app>.png), which the
local test service serves with the demo account: twelve 64 x 64 icons, each a white sign on a
rounded square of its own colour. Plain shapes with soft edges, written without any imaging
library so that they can be drawn again on any machine: python3 scripts/draw_demo_app_icons.py"""

import math
import os

from pngfile import write_png

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "peers", "service", "demoicons")
SIZE = 64
# Samples per pixel side: the edges of the signs come out smooth.
SAMPLES = 4
WHITE = (255, 255, 255)


def rounded_box(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return math.hypot(x - cx, y - cy) <= r and x0 <= x <= x1 and y0 <= y <= y1

    return inside


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(ax, ay, bx, by, width):
    """A thick line with round ends."""

    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2

    return inside


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)

    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def but_not(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def calculator():
    keys = [box(17 + 11 * c, 27 + 9 * r, 25 + 11 * c, 33 + 9 * r) for c in range(3) for r in range(3)]
    return any_of(box(17, 14, 47, 22), *keys)


def camera():
    body = rounded_box(12, 21, 52, 48, 5)
    return any_of(but_not(body, disc(32, 34, 10)), ring(32, 34, 6, 3), box(24, 16, 36, 21))


def music():
    return any_of(disc(22, 45, 6), disc(42, 41, 6), box(26, 16, 29, 45), box(46, 12, 49, 41),
                  triangle((26, 16), (49, 12), (49, 19)), triangle((26, 16), (49, 19), (26, 23)))


def map_pin():
    head = disc(32, 26, 13)
    tip = triangle((21, 32), (43, 32), (32, 53))
    return but_not(any_of(head, tip), disc(32, 26, 5))


def chat():
    bubble = rounded_box(12, 14, 52, 42, 9)
    tail = triangle((20, 38), (32, 40), (16, 52))
    dots = any_of(disc(23, 28, 3), disc(32, 28, 3), disc(41, 28, 3))
    return but_not(any_of(bubble, tail), dots)


def mail():
    frame = but_not(box(11, 18, 53, 46), box(14, 21, 50, 43))
    return any_of(frame, segment(13, 20, 32, 35, 3), segment(51, 20, 32, 35, 3))


def clock():
    return any_of(ring(32, 32, 19, 4), segment(32, 32, 32, 19, 4), segment(32, 32, 42, 37, 4), disc(32, 32, 3))


def calendar():
    sheet = but_not(rounded_box(13, 15, 51, 50, 4), box(16, 25, 48, 47))
    days = [box(19 + 8 * c, 29 + 6 * r, 23 + 8 * c, 32 + 6 * r) for c in range(4) for r in range(3)]
    return any_of(sheet, box(21, 10, 24, 18), box(40, 10, 43, 18), *days)


def weather():
    rays = [segment(32 + 14 * math.cos(a), 32 + 14 * math.sin(a), 32 + 20 * math.cos(a), 32 + 20 * math.sin(a), 3)
            for a in (k * math.pi / 4 for k in range(8))]
    return any_of(disc(32, 32, 9), *rays)


def photos():
    frame = but_not(rounded_box(10, 14, 54, 50, 4), box(13, 17, 51, 47))
    hills = any_of(triangle((14, 46), (28, 27), (42, 46)), triangle((30, 46), (41, 33), (50, 46)))
    return any_of(frame, hills, disc(44, 24, 4))


def star():
    points = []
    for k in range(10):
        r = 21 if k % 2 == 0 else 9
        a = -math.pi / 2 + k * math.pi / 5
        points.append((32 + r * math.cos(a), 34 + r * math.sin(a)))
    parts = [triangle((32, 34), points[k], points[(k + 1) % 10]) for k in range(10)]
    return any_of(*parts)


def heart():
    return any_of(disc(24, 26, 9), disc(40, 26, 9), triangle((15.5, 29), (48.5, 29), (32, 49)))


# File name, ground colour, sign. The demo's apps take them in this order.
ICONS = [
    ("calculator", (250, 140, 30), calculator),
    ("camera", (60, 60, 70), camera),
    ("music", (230, 60, 90), music),
    ("maps", (40, 170, 90), map_pin),
    ("chat", (30, 185, 60), chat),
    ("mail", (40, 120, 230), mail),
    ("clock", (20, 20, 30), clock),
    ("calendar", (225, 70, 60), calendar),
    ("weather", (40, 160, 230), weather),
    ("photos", (150, 90, 220), photos),
    ("stars", (30, 40, 110), star),
    ("health", (240, 100, 130), heart),
]


def icon(ground, sign):
    tile = rounded_box(2, 2, SIZE - 2, SIZE - 2, 12)
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]

    def pixel(x, y):
        covered = signed = 0
        for oy in offsets:
            for ox in offsets:
                px, py = x + ox, y + oy
                if tile(px, py):
                    covered += 1
                    if sign(px, py):
                        signed += 1
        if covered == 0:
            return (0, 0, 0, 0)
        share = signed / covered
        colour = tuple(int(round(g + (w - g) * share)) for g, w in zip(ground, WHITE))
        return colour + (int(round(255 * covered / (SAMPLES * SAMPLES))),)

    return pixel


def main():
    for name, ground, sign in ICONS:
        write_png(os.path.join(OUT, name + ".png"), SIZE, SIZE, icon(ground, sign()))
        print(name + ".png")


if __name__ == "__main__":
    main()
