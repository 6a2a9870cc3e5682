#!/usr/bin/env python3
"""Draws the plug-in's icon, TavrikCorvel.ico: four bars of differing height (the four bands) in
the page's primary yellow, rgb(255,205,67), on a dark rounded square, at 16, 32 and 48 pixels.

    python3 resources/make_icon.py resources/TavrikCorvel.ico

Standard library only. Each image is a 32-bit BGRA device-independent bitmap with its AND mask, the
classic ICO layout that every Windows version and windres read.
"""
import struct
import sys

YELLOW = (255, 205, 67)
BACKGROUND = (32, 34, 40)
BAR_HEIGHTS = (0.55, 0.85, 0.70, 0.40)  # of the inner height, left to right


def coverage(size, x, y):
    """How much of pixel (x, y) lies inside the rounded square (4x4 supersampling)."""
    radius = size * 0.2
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            cx = min(max(px, radius), size - radius)
            cy = min(max(py, radius), size - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                inside += 1
    return inside / 16


def pixel(size, x, y):
    """RGBA of pixel (x, y), y downward."""
    alpha = coverage(size, x, y)
    if alpha == 0:
        return (0, 0, 0, 0)
    margin = size * 0.18
    inner = size - 2 * margin
    gap = inner * 0.08
    bar_width = (inner - 3 * gap) / 4
    colour = BACKGROUND
    for index, height in enumerate(BAR_HEIGHTS):
        left = margin + index * (bar_width + gap)
        top = margin + inner * (1 - height)
        if left <= x + 0.5 < left + bar_width and top <= y + 0.5 < size - margin:
            colour = YELLOW
    return (*colour, round(alpha * 255))


def bitmap(size):
    """BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask (rows padded to 32 bits)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(rows) + b"".join(mask_rows)


def icon(sizes):
    images = [bitmap(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        dimension = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon((16, 32, 48)))
