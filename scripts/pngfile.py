"""The PNG writer of the drawing scripts: 8-bit RGBA (or RGB) pictures, one unfiltered scanline
after another, deflated at level 9. Only the standard library, so that every picture of the
repository can be drawn again on any machine; the same input always gives the same bytes."""
import os
import struct
import zlib


def encode(width, height, raw, alpha=True):
    """The bytes of a PNG file whose scanlines are `raw` (each a filter byte 0, then the pixels)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_raw(path, width, height, raw, alpha=True):
    """Writes scanlines as a PNG file, making its folder when it is missing."""
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    with open(path, "wb") as f:
        f.write(encode(width, height, raw, alpha))


def write_png(path, width, height, pixel):
    """Writes a width x height RGBA picture; pixel(x, y) gives (r, g, b, a), integers 0..255."""
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    write_raw(path, width, height, raw)
