#!/usr/bin/env python3
"""Draws the pictures of Skydesk's buy page and notices page (skins/skydesk/img/): the frames of
the goods rows, the pay buttons' icons and the back arrow (the red unread dot is the device
page's). Plain shapes,
written without any imaging library so that they can be drawn again on any machine:
python3 scripts/draw_skydesk_buypage.py"""

import math
import os

from pngfile import write_png

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "skydesk", "img")


def png(name, w, h, pixel):
    write_png(os.path.join(OUT, name), w, h, pixel)


def clamp(a):
    return int(255 * max(0.0, min(1.0, a)))


def shape(name, w, h, coverage, colour):
    """One colour, its alpha the shape's coverage at the pixel's middle."""
    png(name, w, h, lambda x, y: (colour[0], colour[1], colour[2], clamp(coverage(x + 0.5, y + 0.5))))


def rounded_box(w, h, r):
    """Coverage of a box with round corners filling w x h."""
    def inside(x, y):
        cx = min(max(x, r), w - r)
        cy = min(max(y, r), h - r)
        return 1.0 - max(0.0, min(1.0, math.hypot(x - cx, y - cy) - r + 0.5))
    return inside


def segment(px, py, ax, ay, bx, by):
    """Distance of a point from the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def goods_frame(name, w, h, border, width, fill, tick):
    """The ground of a goods row (a nine-part picture: the skin stretches its middle): a rounded
    frame; the chosen look carries a tick in a corner triangle at the bottom right."""
    box = rounded_box(w, h, 4)

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        a = box(px, py)
        if a <= 0:
            return (0, 0, 0, 0)
        edge = px < width or py < width or px > w - width or py > h - width
        if tick:
            corner = (w - px) + (h - py) < 17
            mark = segment(px, py, w - 10, h - 6, w - 7.5, h - 3.5) < 0.9 or segment(
                px, py, w - 7.5, h - 3.5, w - 3, h - 9) < 0.9
            if corner:
                return (255, 255, 255, 255) if mark else border + (clamp(a),)
        colour = border if edge else fill
        return colour + (clamp(a),)

    png(name, w, h, pixel)


def coin(x, y):
    r = math.hypot(x - 10, y - 10)
    if r > 8.5:
        return (0, 0, 0, 0)
    ring = abs(r - 6) < 0.8
    bar = abs(x - 10) < 1.2 and 6 <= y <= 14
    colour = (255, 245, 210) if ring or bar else (240, 170, 30)
    return colour + (clamp(8.5 - r + 0.5),)


def web_pay(x, y):
    """A blue rounded square with a white page outline: the browser pay page."""
    a = rounded_box(20, 20, 4)(x, y)
    if a <= 0:
        return (0, 0, 0, 0)
    page = (5 <= x <= 15 and 4 <= y <= 16) and (x < 6.2 or x > 13.8 or y < 5.2 or y > 14.8 or abs(y - 8) < 0.6
                                                or abs(y - 11) < 0.6)
    return ((255, 255, 255) if page else (20, 125, 230)) + (clamp(a),)


def qr_pay(x, y):
    """A green disc with a small QR-like block pattern: the scan-to-pay button."""
    r = math.hypot(x - 10, y - 10)
    if r > 9.5:
        return (0, 0, 0, 0)
    cells = ((6, 6), (12, 6), (6, 12), (10, 10), (13, 13))
    dark = any(cx - 1.5 <= x <= cx + 1.5 and cy - 1.5 <= y <= cy + 1.5 for cx, cy in cells)
    return ((255, 255, 255) if dark else (40, 175, 80)) + (clamp(9.5 - r + 0.5),)


def back_arrow(x, y):
    """A left-pointing chevron."""
    d = min(segment(x, y, 10.5, 3, 5.5, 8), segment(x, y, 5.5, 8, 10.5, 13))
    return 1.6 - d


def main():
    os.makedirs(OUT, exist_ok=True)
    grey, orange, white, cream = (215, 215, 215), (255, 130, 30), (255, 255, 255), (255, 248, 240)
    goods_frame("goods_normal.png", 40, 40, grey, 1, white, False)
    goods_frame("goods_hot.png", 40, 40, orange, 1, white, False)
    goods_frame("goods_selected.png", 40, 40, orange, 2, cream, True)
    png("pay_points.png", 20, 20, lambda x, y: coin(x + 0.5, y + 0.5))
    png("pay_web.png", 20, 20, lambda x, y: web_pay(x + 0.5, y + 0.5))
    png("pay_qrcode.png", 20, 20, lambda x, y: qr_pay(x + 0.5, y + 0.5))
    shape("back_16.png", 16, 16, back_arrow, (90, 90, 90))


if __name__ == "__main__":
    main()
