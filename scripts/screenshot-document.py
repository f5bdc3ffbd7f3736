#!/usr/bin/env python3
"""Writes a small RGB PSD with Chinese layer names, for the README's screenshots.

Usage: scripts/screenshot-document.py OUT.psd
Three pixel layers over a background, uncompressed; names in both the Pascal field and the
Unicode name block, as Photoshop writes them.
"""
import math
import struct
import sys

WIDTH, HEIGHT = 640, 420


def pascal(name, pad):
    raw = name.encode("ascii", "replace")[:255]
    data = bytes([len(raw)]) + raw
    return data + b"\0" * ((-len(data)) % pad)


def unicode_block(name):
    chars = name.encode("utf-16-be")
    body = struct.pack(">I", len(chars) // 2) + chars
    body += b"\0" * (len(body) % 2)
    return b"8BIMluni" + struct.pack(">I", len(body)) + body


def layer(name, rect, paint):
    top, left, bottom, right = rect
    w, h = right - left, bottom - top
    planes = {c: bytearray(w * h) for c in (-1, 0, 1, 2)}
    for y in range(h):
        for x in range(w):
            r, g, b, a = paint(x, y, w, h)
            i = y * w + x
            planes[0][i], planes[1][i], planes[2][i], planes[-1][i] = r, g, b, a
    return name, rect, planes


def background(x, y, w, h):
    t = y / h
    return int(246 - 20 * t), int(240 - 10 * t), int(232 + 10 * t), 255


def banner(x, y, w, h):
    return 63, 81, 181, 255


def circle(x, y, w, h):
    d = math.hypot(x - w / 2, y - h / 2) / (w / 2)
    if d > 1:
        return 0, 0, 0, 0
    return int(255 - 60 * d), int(152 + 40 * d), 0, 255


def stripe(x, y, w, h):
    return 255, 255, 255, 200 if (x // 12 + y // 12) % 2 else 120


def main(out):
    layers = [
        layer("背景", (0, 0, HEIGHT, WIDTH), background),
        layer("标题栏", (30, 40, 110, 600), banner),
        layer("商品图片", (140, 360, 380, 600), circle),
        layer("价格标签", (300, 60, 360, 300), stripe),
    ]
    records = b""
    channel_data = b""
    for name, (top, left, bottom, right), planes in layers:
        records += struct.pack(">iiiiH", top, left, bottom, right, 4)
        for cid in (-1, 0, 1, 2):
            records += struct.pack(">hI", cid, 2 + len(planes[cid]))
            channel_data += struct.pack(">H", 0) + bytes(planes[cid])
        extra = struct.pack(">II", 0, 0) + pascal(name, 4) + unicode_block(name)
        records += b"8BIMnorm" + bytes([255, 0, 8, 0]) + struct.pack(">I", len(extra)) + extra
    info = struct.pack(">h", len(layers)) + records + channel_data
    info += b"\0" * (len(info) % 2)
    layer_section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)

    merged = [bytearray(WIDTH * HEIGHT) for _ in range(3)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r, g, b, _ = background(x, y, WIDTH, HEIGHT)
            merged[0][y * WIDTH + x], merged[1][y * WIDTH + x], merged[2][y * WIDTH + x] = r, g, b

    with open(out, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, HEIGHT, WIDTH, 8, 3))
        f.write(struct.pack(">I", 0))
        f.write(struct.pack(">I", 0))
        f.write(struct.pack(">I", len(layer_section)) + layer_section)
        f.write(struct.pack(">H", 0) + b"".join(bytes(p) for p in merged))


if __name__ == "__main__":
    main(sys.argv[1])
