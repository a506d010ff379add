#!/usr/bin/python3
"""Reads screenshots for the desktop checks (ImageMagick converts them to PPM).

  screen_image.py teal IMAGE X Y W H      centre "X Y" of the teal tray-item pixels in the region
  screen_image.py changed BEFORE AFTER X Y W H
                                          bounding box "X Y W H" of the pixels that differ in the region
  screen_image.py label IMAGE              of a dark bar with the teal state image and a light label right of it:
                                          "ICON WIDTH HEIGHT SHARP", the state image's size, the label's width and
                                          height, and the percentage of the label's ink that is fully light rather
                                          than blended into the bar (a label enlarged after drawing is mostly blend)
Exits 1 when there is nothing to report.
"""
import subprocess
import sys


def load(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields = []
    pos = 0
    while len(fields) < 4:  # magic, width, height, maxval, skipping comments
        while data[pos : pos + 1].isspace():
            pos += 1
        if data[pos : pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1 :]


def region(width, height, x, y, w, h):
    return max(0, x), max(0, y), min(width, x + w), min(height, y + h)


def teal(path, x, y, w, h):
    width, height, pixels = load(path)
    x0, y0, x1, y1 = region(width, height, x, y, w, h)
    points = []
    for row in range(y0, y1):
        for col in range(x0, x1):
            i = (row * width + col) * 3
            r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
            if is_teal(r, g, b):
                points.append((col, row))
    if len(points) < 8:
        return None
    return sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points)


def is_teal(r, g, b):
    return r < 140 and g > 160 and b > 140 and g - r > 60


def label(path):
    width, height, pixels = load(path)

    def at(x, y):
        i = (y * width + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    teal_points = [(x, y) for y in range(height) for x in range(width) if is_teal(*at(x, y))]
    if len(teal_points) < 8:
        return None
    icon_right = max(x for x, _ in teal_points)
    icon = icon_right - min(x for x, _ in teal_points) + 1

    def ink(x):
        return any(max(at(x, y)) > 40 for y in range(height))

    # The label: the next run of lit columns, up to a gap of half the icon's width.
    x = icon_right + 1
    while x < width and not ink(x):
        x += 1
    start, gap = x, 0
    while x < width and gap <= icon // 2:
        gap = 0 if ink(x) else gap + 1
        x += 1
    end = x - gap
    full = blend = 0
    rows = set()
    for y in range(height):
        for col in range(start, end):
            if min(at(col, y)) > 200:
                full += 1
                rows.add(y)
            elif max(at(col, y)) > 40:
                blend += 1
    if not rows:
        return None
    return icon, end - start, max(rows) - min(rows) + 1, 100 * full // (full + blend)


def changed(before, after, x, y, w, h):
    width, height, a = load(before)
    width2, height2, b = load(after)
    if (width, height) != (width2, height2):
        return None
    x0, y0, x1, y1 = region(width, height, x, y, w, h)
    left, top, right, bottom = width, height, -1, -1
    stride = width * 3
    for row in range(y0, y1):
        start = row * stride
        if a[start + x0 * 3 : start + x1 * 3] == b[start + x0 * 3 : start + x1 * 3]:
            continue
        for col in range(x0, x1):
            i = start + col * 3
            if a[i : i + 3] != b[i : i + 3]:
                left, right = min(left, col), max(right, col)
        top, bottom = min(top, row), max(bottom, row)
    if right < 0:
        return None
    return left, top, right - left + 1, bottom - top + 1


def main(argv):
    if argv[1] == "teal":
        found = teal(argv[2], *map(int, argv[3:7]))
    elif argv[1] == "label":
        found = label(argv[2])
    elif argv[1] == "changed":
        found = changed(argv[2], argv[3], *map(int, argv[4:8]))
    else:
        sys.exit(__doc__)
    if found is None:
        return 1
    print(*found)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
