#!/usr/bin/python3
"""Privacy masks applied to a bitmap, written plainly from the description of the effects
(no window): the reference the C++ masking is compared with.

usage: mask_oracle.py WIDTH HEIGHT BITS PICTURE MASKS OUTPUT [PALETTE]

PICTURE and OUTPUT are the bitmap bytes: rows bottom-up, padded to 4 bytes, 1 or 3 bytes a
pixel (blue, green, red). MASKS has one mask a line: "kind value x,y x,y ...". PALETTE, for
8-bit pictures, holds 256 entries of blue, green, red, reserved. Noise (kind 5) is random and
not drawn here.
"""

import math
import sys


class Picture:
    def __init__(self, width, height, bits, data, palette):
        self.width = width
        self.rows = abs(height)
        self.pixel = bits // 8
        self.stride = ((width * bits + 31) // 32) * 4
        self.data = bytearray(data)
        self.palette = palette

    def offset(self, x, y):
        # y counts from the top; the bottom row is stored first.
        return (self.rows - 1 - y) * self.stride + x * self.pixel

    def get(self, x, y):
        o = self.offset(x, y)
        return list(self.data[o:o + self.pixel])

    def put(self, x, y, channels):
        o = self.offset(x, y)
        self.data[o:o + self.pixel] = bytes(channels)


class Region:
    """An effect's result: a rectangle and its pixels, by picture coordinates."""

    def __init__(self, left, top, right, bottom):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom
        self.pixels = {}

    def empty(self):
        return self.right <= self.left or self.bottom <= self.top


def clip(picture, rect):
    left, top, right, bottom = rect
    left, right = min(left, right), max(left, right)
    top, bottom = min(top, bottom), max(top, bottom)
    left, top = max(left, 0), max(top, 0)
    right, bottom = min(right, picture.width), min(bottom, picture.rows)
    if left >= right or top >= bottom:
        return None
    return left, top, right, bottom


def colour_channels(picture, value):
    red, green, blue = value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF
    if picture.pixel == 3:
        return [blue, green, red]
    distances = [(b - blue) ** 2 + (g - green) ** 2 + (r - red) ** 2 for (b, g, r) in picture.palette]
    return [distances.index(min(distances))]


def blur(picture, rect, radius, target):
    r = radius & 0xFF
    if r == 0 or r > 18:
        return
    area = clip(picture, rect)
    if area is None:
        return
    left, top, right, bottom = area
    weights = [math.comb(2 * r, k) for k in range(2 * r + 1)]
    across = {}
    for y in range(top, bottom):
        for x in range(left, right):
            taps = [(k, x - r + k) for k in range(2 * r + 1) if 0 <= x - r + k < picture.width]
            total = sum(weights[k] for k, _ in taps)
            across[(x, y)] = [sum(weights[k] * picture.get(xx, y)[c] for k, xx in taps) // total
                              for c in range(picture.pixel)]
    region = Region(left, top, right, bottom)
    for y in range(top, bottom):
        taps = [(k, y - r + k) for k in range(2 * r + 1) if top <= y - r + k < bottom]
        total = sum(weights[k] for k, _ in taps)
        for x in range(left, right):
            region.pixels[(x, y)] = [sum(weights[k] * across[(x, yy)][c] for k, yy in taps) // total
                                     for c in range(picture.pixel)]
    target.append(region)


def fill(picture, rect, value, target):
    area = clip(picture, rect)
    if area is None:
        return
    region = Region(*area)
    channels = colour_channels(picture, value)
    for y in range(area[1], area[3]):
        for x in range(area[0], area[2]):
            region.pixels[(x, y)] = channels
    target.append(region)


def mosaic(picture, rect, cells, sample, target):
    area = clip(picture, rect)
    if area is None:
        return
    left, top, right, bottom = area
    cell_width = (cells & 0xFFFF) or picture.width
    cell_height = (cells >> 16) or picture.rows
    region = Region(*area)
    for band in range(top, bottom, cell_height):
        band_end = min(band + cell_height, bottom)
        for cell in range(left, right, cell_width):
            cell_end = min(cell + cell_width, right)
            if sample:
                channels = picture.get(cell, band)
            else:
                members = [picture.get(x, y) for y in range(band, band_end) for x in range(cell, cell_end)]
                channels = [sum(m[c] for m in members) // len(members) for c in range(picture.pixel)]
            for y in range(band, band_end):
                for x in range(cell, cell_end):
                    region.pixels[(x, y)] = channels
    target.append(region)


def luminance(picture, rect, percentage, target):
    if percentage < 10 or percentage > 1000 or percentage == 100:
        return
    area = clip(picture, rect)
    if area is None:
        return
    curve = [min(255, math.floor(256.0 * (i / 256.0) ** (100.0 / percentage))) for i in range(256)]
    region = Region(*area)
    for y in range(area[1], area[3]):
        for x in range(area[0], area[2]):
            region.pixels[(x, y)] = [curve[c] for c in picture.get(x, y)]
    target.append(region)


def sign(v):
    return (v > 0) - (v < 0)


def line_points(start, end):
    (xs, ys), (xe, ye) = start, end
    dx, dy = xe - xs, ye - ys
    n = max(abs(dx), abs(dy))
    if n == 0:
        return []
    if dy == 0:
        return [(xs + i * sign(dx), ys) for i in range(n)]
    if dx == 0:
        return [(xs, ys + i * sign(dy)) for i in range(n)]
    x, y = xe - sign(dx), ye - sign(dy)
    back_x, back_y = -sign(dx), -sign(dy)
    if abs(dx) >= abs(dy):
        major, minor = abs(dx) - 1, abs(dy) - 1
    else:
        major, minor = abs(dy) - 1, abs(dx) - 1
    decision = 2 * minor - major
    points = []
    for _ in range(n):
        points.append((x, y))
        if decision >= 0:
            x, y = x + back_x, y + back_y
            decision += 2 * minor - 2 * major
        else:
            if abs(dx) >= abs(dy):
                x += back_x
            else:
                y += back_y
            decision += 2 * minor
    return points


def draw_line(picture, start, end, value, thickness):
    if thickness == 0:
        return
    channels = colour_channels(picture, value)
    dx, dy = end[0] - start[0], end[1] - start[1]
    for (x, y) in line_points(start, end):
        if abs(dy) < abs(dx):
            if 0 <= x < picture.width:
                for row in range(y - thickness // 2, y - thickness // 2 + thickness):
                    if 0 <= row < picture.rows:
                        picture.put(x, row, channels)
        elif 0 <= y < picture.rows:
            for column in range(x - thickness // 2, x - thickness // 2 + thickness):
                if 0 <= column < picture.width:
                    picture.put(column, y, channels)


def scan_polygon(points, buffer, width, height):
    """The edge-table scan conversion: rows from trunc(x1) to trunc(x2) + 1 per pair."""
    edges = []
    for (a, b) in zip(points, points[1:]):
        if a[1] == b[1]:
            continue
        upper, lower = (a, b) if a[1] < b[1] else (b, a)
        edges.append([upper[1], lower[1], float(upper[0]), (lower[0] - upper[0]) / (lower[1] - upper[1])])
    if not edges:
        return
    first = min(e[0] for e in edges)
    last = max(e[1] for e in edges) - 1
    table = sorted(edges, key=lambda e: e[0])
    active = sorted([e for e in table if e[0] == first], key=lambda e: e[2])
    table = [e for e in table if e[0] != first]
    for y in range(first, last + 1):
        if 0 <= y < height:
            for i in range(0, len(active) - 1, 2):
                for x in range(max(int(active[i][2]), 0), min(int(active[i + 1][2]) + 1, width - 1) + 1):
                    buffer[y * width + x] = 1
        active = [e for e in active if e[1] != y]
        active += [e for e in table if e[0] == y]
        table = [e for e in table if e[0] != y]
        for e in active:
            e[2] += e[3]
        active.sort(key=lambda e: e[2])


def apply_masks(picture, masks):
    for kind, value, points in reversed(masks):
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        rect = (min(xs), min(ys), max(xs), max(ys)) if points else (0, 0, 0, 0)
        if kind == 6:
            if len(points) >= 2:
                for i in range(len(points)):
                    draw_line(picture, points[i], points[(i + 1) % len(points)], value & 0xFFFFFF, value >> 24)
            continue
        swapped = ((value >> 16) | (value << 16)) & 0xFFFFFFFF
        target = []
        if kind == 1:
            blur(picture, rect, value, target)
        elif kind == 2:
            mosaic(picture, rect, swapped, True, target)
        elif kind == 3:
            mosaic(picture, rect, swapped, False, target)
        elif kind == 4:
            fill(picture, rect, value, target)
        elif kind == 7:
            luminance(picture, rect, value if value < 2 ** 31 else value - 2 ** 32, target)
        else:
            continue
        if not target:
            continue
        inside = bytearray(picture.width * picture.rows)
        if points:
            scan_polygon(points + [points[0]], inside, picture.width, picture.rows)
        for (x, y), channels in target[0].pixels.items():
            if inside[y * picture.width + x]:
                picture.put(x, y, channels)


def main():
    width, height, bits = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    with open(sys.argv[4], 'rb') as f:
        data = f.read()
    palette = []
    if len(sys.argv) > 7:
        with open(sys.argv[7], 'rb') as f:
            raw = f.read()
        palette = [(raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]) for i in range(256)]
    masks = []
    with open(sys.argv[5]) as f:
        for text in f:
            words = text.split()
            if not words:
                continue
            points = [tuple(int(v) for v in w.split(',')) for w in words[2:]]
            masks.append((int(words[0]), int(words[1]), points))
    picture = Picture(width, height, bits, data, palette)
    apply_masks(picture, masks)
    with open(sys.argv[6], 'wb') as f:
        f.write(picture.data)


if __name__ == '__main__':
    main()
