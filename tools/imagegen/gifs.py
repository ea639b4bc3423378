#!/usr/bin/python3
"""Draws the three loading spinners as animated GIFs (Qt writes no GIF).

A ring of dots whose brightest dot walks round clockwise; each frame is drawn
four times larger and scaled down, then mapped onto a small palette whose
entry 0 is transparent.
"""

import math
import sys
from pathlib import Path

from PIL import Image, ImageDraw

SPINNERS = [
    # name, size, frames, delay in ms, dots
    ("loading_12.gif", 12, 21, 20, 7),
    ("loading_20.gif", 20, 16, 60, 8),
    ("loading_64.gif", 64, 20, 40, 10),
]

SCALE = 4
LEVELS = 32
DARK = (0x00, 0x7A, 0xA8)
LIGHT = (0xC6, 0xE2, 0xEE)


def palette():
    entries = [(255, 255, 255)]
    for level in range(LEVELS):
        t = level / (LEVELS - 1)
        entries.append(tuple(round(l + (d - l) * t) for l, d in zip(LIGHT, DARK)))
    flat = [c for entry in entries for c in entry]
    return flat + [0] * (768 - len(flat))


def frame(size, dots, phase):
    big = size * SCALE
    coverage = Image.new("L", (big, big), 0)
    shade = Image.new("L", (big, big), 0)
    cover_draw = ImageDraw.Draw(coverage)
    shade_draw = ImageDraw.Draw(shade)
    radius = big * 0.36
    dot = big * (0.11 if size > 12 else 0.14)
    centre = big / 2
    for k in range(dots):
        angle = 2 * math.pi * k / dots - math.pi / 2
        x = centre + radius * math.cos(angle)
        y = centre + radius * math.sin(angle)
        # distance behind the head, in dots, along the direction of travel
        behind = (phase - k / dots) % 1.0 * dots
        level = max(0.0, 1.0 - behind / dots)
        box = [x - dot, y - dot, x + dot, y + dot]
        cover_draw.ellipse(box, fill=255)
        shade_draw.ellipse(box, fill=round(level * 255))
    coverage = coverage.resize((size, size), Image.LANCZOS)
    shade = shade.resize((size, size), Image.LANCZOS)
    out = Image.new("P", (size, size), 0)
    out.putpalette(palette())
    pixels = []
    for c, s in zip(coverage.getdata(), shade.getdata()):
        if c < 90:
            pixels.append(0)
        else:
            level = min(LEVELS - 1, round(s * 255 / c / 255 * (LEVELS - 1)))
            pixels.append(1 + level)
    out.putdata(pixels)
    return out


def main(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name, size, count, delay, dots in SPINNERS:
        frames = [frame(size, dots, i / count) for i in range(count)]
        frames[0].save(folder / name, save_all=True, append_images=frames[1:],
                       duration=delay, loop=0, transparency=0, disposal=2,
                       optimize=False)
        with Image.open(folder / name) as check:
            if check.n_frames != count:
                sys.exit(f"{name}: {check.n_frames} frames instead of {count}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT-FOLDER")
    main(sys.argv[1])
