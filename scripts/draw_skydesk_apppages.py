#!/usr/bin/env python3
"""Draws the pictures of Skydesk's app market and cloud disk pages (skins/skydesk/img/): the
refresh spinner's 18 frames, the default Android picture of an app tile and its ticked frame,
the small pictures of the install list, the row buttons and the check boxes. Plain shapes on a
transparent ground, written without any imaging library so that they can be drawn again on any
machine: python3 scripts/draw_skydesk_apppages.py"""

import math
import os

from pngfile import write_png

IMG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "skydesk", "img")

BLUE = (42, 140, 230)
GREEN = (120, 190, 60)
GREY = (150, 150, 150)
RED = (225, 75, 65)
WHITE = (255, 255, 255)


def png(path, w, h, pixel):
    write_png(path, w, h, pixel)


def shape(path, w, h, draw, colour, samples=3):
    """A one-colour picture whose coverage `draw` gives per point (0..1), smoothed by sampling."""
    def pixel(x, y):
        total = 0.0
        for i in range(samples):
            for j in range(samples):
                total += max(0.0, min(1.0, draw(x + (i + 0.5) / samples, y + (j + 0.5) / samples)))
        return (colour[0], colour[1], colour[2], int(255 * total / (samples * samples)))

    png(path, w, h, pixel)


def spinner_frame(step):
    """A ring of 30 px with a gap and an arrow head, turned by 20 degrees per step (18 steps)."""
    turn = 2 * math.pi * step / 18

    def draw(x, y):
        u, v = x - 15, y - 15
        r = math.hypot(u, v)
        angle = (math.atan2(v, u) - turn) % (2 * math.pi)
        ring = 8.5 <= r <= 11.5 and angle > 0.9
        # The arrow head at the start of the ring, pointing along it.
        hx, hy = 10 * math.cos(turn + 0.9), 10 * math.sin(turn + 0.9)
        tx, ty = -math.sin(turn + 0.9), math.cos(turn + 0.9)  # along the ring, forwards
        a, b = (u - hx) * tx + (v - hy) * ty, (u - hx) * math.cos(turn + 0.9) + (v - hy) * math.sin(turn + 0.9)
        head = -4.5 <= a <= 0.5 and abs(b) <= (a + 4.5) * 1.0
        return 1.0 if ring or head else 0.0

    return draw


def android(size):
    """The default app picture: a round-topped robot with two eyes and two feelers."""
    s = size / 50.0

    def draw(x, y):
        u, v = x / s, y / s
        head = v <= 20 and math.hypot(u - 25, v - 20) <= 14 and v >= 8
        eye = math.hypot(u - 19, v - 14.5) <= 1.8 or math.hypot(u - 31, v - 14.5) <= 1.8
        body = 11 <= u <= 39 and 22 <= v <= 40 and not (v > 37 and (u < 13 or u > 37))
        legs = (17 <= u <= 22 or 28 <= u <= 33) and 40 <= v <= 47
        arms = (5 <= u <= 9 or 41 <= u <= 45) and 23 <= v <= 36
        feeler = any(abs((u - x0) - (v - 8) * k) <= 0.9 and 2 <= v <= 8 for x0, k in ((17, 0.6), (33, -0.6)))
        if eye:
            return 0.0
        return 1.0 if head or body or legs or arms or feeler else 0.0

    return draw


def tick_frame(x, y):
    """The frame of a ticked tile (75 x 75): a blue border and a check mark in the top right."""
    border = x < 2 or x > 73 or y < 2 or y > 73
    corner = x >= 57 and y <= 18 and (x - 57) >= y  # a triangle in the corner
    return border or corner


def ticked_tile(x, y):
    cx, cy = x + 0.5, y + 0.5
    if cx >= 57 and cy <= 18 and check_mark(cx, cy, 66, 7, 0.8):
        return WHITE + (255,)
    return BLUE + (255,) if tick_frame(cx, cy) else (0, 0, 0, 0)


def check_mark(x, y, x0, y0, scale):
    u, v = (x - x0) / scale, (y - y0) / scale
    first = abs(v - (u + 4)) <= 1.1 and -4 <= u <= 0
    second = abs(v - (4 - u * 1.6)) <= 1.3 and 0 <= u <= 6
    return first or second


def box(checked):
    def pixel(x, y):
        cx, cy = x + 0.5, y + 0.5
        inside = 1 <= cx <= 15 and 1 <= cy <= 15
        if not inside:
            return (0, 0, 0, 0)
        edge = cx < 2 or cx > 14 or cy < 2 or cy > 14
        if checked:
            if check_mark(cx, cy, 7, 7, 1.0):
                return WHITE + (255,)
            return BLUE + (255,)
        return (GREY + (255,)) if edge else (WHITE + (255,))

    return pixel


def cross(x, y):  # a thin cross for the row delete buttons, 16 x 16
    u, v = x - 8, y - 8
    return 1.0 if abs(abs(u) - abs(v)) <= 1.0 and abs(u) <= 4.5 else 0.0


def bin_(x, y):  # a waste bin for the clear-all buttons, 16 x 16
    lid = 2 <= y <= 3.5 and 2 <= x <= 14
    handle = 0.5 <= y <= 2 and 6 <= x <= 10
    can = 5 <= y <= 15 and 3.5 <= x <= 12.5 and (x < 5 or x > 11 or y > 13.5 or abs(x - 8) < 0.7)
    return 1.0 if lid or handle or can else 0.0


def arrow_left(x, y):  # the way back to the device list, 30 x 30
    shaft = 14 <= y <= 16 and 9 <= x <= 22
    head = x >= 8 and abs(y - 15) <= (x - 8) * 1.0 and x <= 15 and abs(y - 15) >= (x - 8) * 1.0 - 2.6
    return 1.0 if shaft or head else 0.0


def device(x, y):  # a phone, 20 x 20
    outer = 5 <= x <= 15 and 1 <= y <= 19
    screen = 6.5 <= x <= 13.5 and 3.5 <= y <= 15.5
    button = math.hypot(x - 10, y - 17.3) <= 0.9
    return 1.0 if outer and not screen and not button else 0.0


def refresh_20(x, y):  # two arrows on a circle, 20 x 20
    u, v = x - 10, y - 10
    r = math.hypot(u, v)
    angle = math.atan2(v, u)
    ring = 5 <= r <= 7 and not (-0.5 < angle < 0.4 or 2.6 < angle or angle < -2.7)
    head1 = 8.5 <= x <= 13.5 and 10 <= y <= 13.5 and (x - 8.5) >= (y - 10) * 1.4
    head2 = 6.5 <= x <= 11.5 and 6.5 <= y <= 10 and (11.5 - x) >= (10 - y) * 1.4
    return 1.0 if ring or head1 or head2 else 0.0


def file_icon(x, y):  # a sheet with a folded corner, 20 x 20
    sheet = 4 <= x <= 16 and 2 <= y <= 18 and not (x > 12 and y < 6 and (x - 12) > (y - 2))
    inner = 5.5 <= x <= 14.5 and 3.5 <= y <= 16.5 and not (x > 11 and y < 7.5)
    lines = 7 <= x <= 13 and any(abs(y - k) <= 0.5 for k in (10, 12.5, 15))
    return 1.0 if (sheet and not inner) or lines else 0.0


def main():
    for step in range(18):
        shape(os.path.join(IMG, "sinchronize", "sinchronize_30_white_%d.png" % step), 30, 30,
              spinner_frame(step), WHITE)
    shape(os.path.join(IMG, "app", "android_50.png"), 50, 50, android(50), GREEN)
    shape(os.path.join(IMG, "app", "android_20.png"), 20, 20, android(20), GREEN, samples=4)
    png(os.path.join(IMG, "app", "tile_ticked.png"), 75, 75, ticked_tile)
    shape(os.path.join(IMG, "app", "device_20.png"), 20, 20, device, BLUE)
    shape(os.path.join(IMG, "app", "back_30.png"), 30, 30, arrow_left, BLUE)
    shape(os.path.join(IMG, "app", "del_16.png"), 16, 16, cross, RED)
    shape(os.path.join(IMG, "app", "clear_16.png"), 16, 16, bin_, GREY)
    shape(os.path.join(IMG, "file", "refresh_20.png"), 20, 20, refresh_20, BLUE)
    shape(os.path.join(IMG, "file", "file_20.png"), 20, 20, file_icon, GREY)
    png(os.path.join(IMG, "file", "check_16.png"), 16, 16, box(False))
    png(os.path.join(IMG, "file", "checked_16.png"), 16, 16, box(True))


if __name__ == "__main__":
    main()
