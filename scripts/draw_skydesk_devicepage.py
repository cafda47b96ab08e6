#!/usr/bin/env python3
"""Draws the pictures of Skydesk's device page and group editor (skins/skydesk/img/): the play,
pause and offline marks of a device row, the red dot of a filter, the 18 frames of the
screenshot spinner, the row's action icons and the check boxes. Plain shapes with soft edges on a
transparent ground, written without any imaging library so that the pictures can be drawn again
on any machine: python3 scripts/draw_skydesk_devicepage.py"""

import math
import os

from pngfile import write_png

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins", "skydesk", "img")


def png(path, w, h, pixel):
    write_png(path, w, h, pixel)


def clamp(a):
    return max(0.0, min(1.0, a))


def shape(name, w, h, cover, colour, alpha=255):
    """One colour; cover(x, y) in 0..1 gives how much of the pixel the shape covers."""
    def pixel(x, y):
        a = clamp(cover(x + 0.5, y + 0.5))
        return (colour[0], colour[1], colour[2], int(alpha * a))

    png(os.path.join(OUT, name), w, h, pixel)


def layered(name, w, h, layers):
    """Several shapes over each other: layers are (cover, colour, alpha), lowest first."""
    def pixel(x, y):
        r = g = b = 0.0
        a = 0.0
        for cover, colour, alpha in layers:
            ca = clamp(cover(x + 0.5, y + 0.5)) * alpha / 255.0
            if ca <= 0:
                continue
            na = ca + a * (1 - ca)
            r = (colour[0] * ca + r * a * (1 - ca)) / na
            g = (colour[1] * ca + g * a * (1 - ca)) / na
            b = (colour[2] * ca + b * a * (1 - ca)) / na
            a = na
        return (int(r), int(g), int(b), int(255 * a))

    png(os.path.join(OUT, name), w, h, pixel)


def disc(cx, cy, r):
    return lambda x, y: r + 0.5 - math.hypot(x - cx, y - cy)


def ring(cx, cy, r, width):
    return lambda x, y: width / 2 + 0.5 - abs(math.hypot(x - cx, y - cy) - r)


def segment(x0, y0, x1, y1, width):
    def cover(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return width / 2 + 0.5 - math.hypot(x - (x0 + t * dx), y - (y0 + t * dy))
    return cover


def union(*covers):
    return lambda x, y: max(c(x, y) for c in covers)


def box(left, top, right, bottom):
    return lambda x, y: min(x - left, right - x, y - top, bottom - y) + 0.5


def triangle(ax, ay, bx, by, cx, cy):
    def edge(px, py, qx, qy, x, y):
        length = math.hypot(qx - px, qy - py)
        return ((qx - px) * (y - py) - (qy - py) * (x - px)) / length

    def cover(x, y):
        d = (edge(ax, ay, bx, by, x, y), edge(bx, by, cx, cy, x, y), edge(cx, cy, ax, ay, x, y))
        # Either winding: inside is where all three edges agree.
        return max(min(d), -max(d)) + 0.5
    return cover


def arc(cx, cy, r, width, start, end):
    """An arc from angle start to end (degrees, clockwise on screen from 3 o'clock)."""
    def cover(x, y):
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        span = (end - start) % 360
        if (angle - start) % 360 > span:
            return 0.0
        return width / 2 + 0.5 - abs(math.hypot(x - cx, y - cy) - r)
    return cover


def arrow_head(cx, cy, r, angle, size):
    """A small triangle at the end of an arc, pointing along the clockwise direction."""
    a = math.radians(angle)
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)  # clockwise tangent
    nx, ny = math.cos(a), math.sin(a)
    tip = (px + tx * size, py + ty * size)
    left = (px + nx * size * 0.9, py + ny * size * 0.9)
    right = (px - nx * size * 0.9, py - ny * size * 0.9)
    return triangle(tip[0], tip[1], left[0], left[1], right[0], right[1])


WHITE = (255, 255, 255)
DARK = (40, 48, 60)
BLUE = (38, 132, 230)
RED = (232, 52, 52)
GREY = (150, 150, 150)


def play_marks():
    """The row's play box, 100 x 100: play (normal), pause (selected, a viewer is open) and the
    mark of a device that cannot be played (disabled)."""
    ground = disc(50, 50, 34)
    edge = ring(50, 50, 34, 3)
    layered("play_100.png", 100, 100, [(ground, DARK, 120), (edge, WHITE, 230),
                                       (triangle(41, 33, 41, 67, 68, 50), WHITE, 240)])
    layered("pause_100.png", 100, 100, [(ground, DARK, 120), (edge, WHITE, 230),
                                        (box(38, 34, 46, 66), WHITE, 240), (box(54, 34, 62, 66), WHITE, 240)])
    layered("offline_100.png", 100, 100, [(ground, (90, 90, 90), 140), (edge, (200, 200, 200), 200),
                                          (segment(38, 38, 62, 62, 5), (220, 220, 220), 230),
                                          (segment(62, 38, 38, 62, 5), (220, 220, 220), 230)])


def spinner():
    """The screenshot button's spinner: 18 frames of two chasing arrows, 20 degrees apart."""
    for frame in range(18):
        turn = frame * 20
        cover = union(arc(12.5, 12.5, 8, 2.2, turn + 20, turn + 150),
                      arc(12.5, 12.5, 8, 2.2, turn + 200, turn + 330),
                      arrow_head(12.5, 12.5, 8, turn + 150, 3.6),
                      arrow_head(12.5, 12.5, 8, turn + 330, 3.6))
        shape("sinchronize/sinchronize_25_white_%d.png" % frame, 25, 25, cover, WHITE)


def row_icons():
    """The action bar of a row (white on the bar's dark ground), 20 x 20, and the name switch."""
    icons = {
        # reboot: an open ring with the power stroke
        "device_reboot_20.png": union(arc(10, 10.5, 6.5, 2, 300, 240), segment(10, 2.5, 10, 9, 2)),
        # reset: an arc turning back with its arrow head
        "device_reset_20.png": union(arc(10, 10, 6.5, 2, 90, 0), arrow_head(10, 10, 6.5, 0, 3.2)),
        # upload: an arrow up over a tray
        "device_upload_20.png": union(segment(10, 3, 10, 13, 2), segment(10, 3, 6, 7, 2),
                                      segment(10, 3, 14, 7, 2), segment(4, 13, 4, 17, 2),
                                      segment(4, 17, 16, 17, 2), segment(16, 17, 16, 13, 2)),
        # direct connect: a plug
        "device_adb_20.png": union(box(6, 6, 14, 12), segment(8, 2, 8, 6, 1.6), segment(12, 2, 12, 6, 1.6),
                                   segment(10, 12, 10, 18, 2)),
        # app install: a box with an arrow down into it
        "device_install_20.png": union(segment(10, 2, 10, 11, 2), segment(10, 11, 6, 7, 2),
                                       segment(10, 11, 14, 7, 2), segment(3, 14, 17, 14, 2),
                                       segment(3, 14, 3, 18, 2), segment(17, 14, 17, 18, 2),
                                       segment(3, 18, 17, 18, 2)),
    }
    for name, cover in icons.items():
        shape(name, 20, 20, cover, WHITE)
    # The rename switch: a pencil (rename) and a tick (save), 16 x 16.
    shape("device_modify_16.png", 16, 16, union(segment(4, 12, 12, 4, 2.6), triangle(2, 14, 3, 10, 6, 13)),
          WHITE)
    shape("device_save_16.png", 16, 16, union(segment(3, 8, 7, 12, 2.4), segment(7, 12, 13, 4, 2.4)), WHITE)
    # Search field icon, 16 x 16.
    shape("device_search_16.png", 16, 16, union(ring(6.5, 6.5, 4.5, 1.8), segment(10, 10, 14, 14, 2.2)), GREY)


def marks():
    """The red dot of a filter with devices in it, and the check boxes of the batch mode."""
    shape("dot_r_6.png", 6, 6, disc(3, 3, 2.6), RED)
    square = box(1.5, 1.5, 14.5, 14.5)
    inner = box(3, 3, 13, 13)
    layered("device_check_16.png", 16, 16, [(square, (170, 170, 170), 255), (inner, WHITE, 255)])
    layered("device_checked_16.png", 16, 16, [(square, BLUE, 255),
                                             (union(segment(4, 8, 7, 11, 2.2), segment(7, 11, 12, 5, 2.2)),
                                              WHITE, 255)])


def group_icons():
    """The group editor: delete a group (a cross in a ring) and add one (a plus in a ring)."""
    shape("group_delete_18.png", 18, 18, union(ring(9, 9, 7, 1.6), segment(6, 6, 12, 12, 1.8),
                                               segment(12, 6, 6, 12, 1.8)), RED)
    shape("group_add_24.png", 24, 24, union(ring(12, 12, 10, 1.8), segment(12, 6, 12, 18, 2.2),
                                            segment(6, 12, 18, 12, 2.2)), BLUE)


def main():
    play_marks()
    spinner()
    row_icons()
    marks()
    group_icons()


if __name__ == "__main__":
    main()
