"""Draws the pictures of smart-objects.psd: each smart object's contents, the layer pixels Photoshop
would store for it (the contents mapped through its corners, and its warp), and a replacement
picture. make_document.mjs then assembles the document with ag-psd.

Usage: /usr/bin/python3 make_pictures.py OUT_DIR
"""

import json
import math
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
WIDTH, HEIGHT = 480, 320


def label(size, fill, text):
    image = Image.new("RGBA", size, fill)
    draw = ImageDraw.Draw(image)
    w, h = size
    for x in range(0, w, 16):
        draw.line([(x, 0), (x, h)], fill=(255, 255, 255, 60), width=1)
    draw.rectangle([0, 0, w - 1, h - 1], outline=(30, 30, 30, 255), width=4)
    draw.rectangle([8, 8, 28, 28], fill=(220, 40, 40, 255))  # marks the top-left corner
    font = ImageFont.truetype(FONT, h // 3)
    box = draw.textbbox((0, 0), text, font=font)
    draw.text(((w - box[2]) / 2, (h - box[3]) / 2), text, font=font, fill=(30, 30, 30, 255))
    return image


def replacement(size):
    w, h = size
    y, x = np.mgrid[0:h, 0:w]
    sky = np.stack([255 - y * 120 / h, 150 + y * 60 / h, 60 + x * 0 + y * 40 / h, np.full_like(x, 255)], -1)
    image = Image.fromarray(sky.clip(0, 255).astype(np.uint8), "RGBA")
    draw = ImageDraw.Draw(image)
    draw.ellipse([w * 0.55, h * 0.15, w * 0.85, h * 0.15 + w * 0.3], fill=(255, 240, 120, 255))
    draw.polygon([(0, h), (w * 0.35, h * 0.45), (w * 0.7, h)], fill=(40, 90, 60, 255))
    draw.polygon([(w * 0.4, h), (w * 0.75, h * 0.55), (w, h * 0.8), (w, h)], fill=(30, 70, 50, 255))
    draw.rectangle([0, 0, w - 1, h - 1], outline=(255, 255, 255, 255), width=3)
    return image


def homography(src, dst):
    rows = []
    for (x, y), (u, v) in zip(src, dst):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y, -u])
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y, -v])
    _, _, vt = np.linalg.svd(np.array(rows, float))
    return vt[-1].reshape(3, 3) / vt[-1][-1]


def bezier_patch(mesh, u, v):
    def weights(t):
        return np.stack([(1 - t) ** 3, 3 * t * (1 - t) ** 2, 3 * t * t * (1 - t), t ** 3])
    wu, wv = weights(u), weights(v)
    x = sum(wu[c] * wv[r] * mesh[r * 4 + c][0] for r in range(4) for c in range(4))
    y = sum(wu[c] * wv[r] * mesh[r * 4 + c][1] for r in range(4) for c in range(4))
    return x, y


def placed_pixels(contents, corners, mesh=None):
    """Forward-maps 4 x 4 samples per contents pixel into the document and averages them (edges
    are not antialiased)."""
    w, h = contents.size
    rect = [(0, 0), (w, 0), (w, h), (0, h)]
    m = homography(rect, corners)
    ss = 4
    ys, xs = np.mgrid[0:h * ss, 0:w * ss]
    cx, cy = (xs + 0.5) / ss, (ys + 0.5) / ss
    if mesh is not None:
        cx, cy = bezier_patch(mesh, cx / w, cy / h)
    d = m[2, 0] * cx + m[2, 1] * cy + m[2, 2]
    dx = (m[0, 0] * cx + m[0, 1] * cy + m[0, 2]) / d
    dy = (m[1, 0] * cx + m[1, 1] * cy + m[1, 2]) / d
    pixels = np.asarray(contents, float)[(ys // ss), (xs // ss)]
    acc = np.zeros((HEIGHT, WIDTH, 4))
    count = np.zeros((HEIGHT, WIDTH))
    ix, iy = np.floor(dx).astype(int), np.floor(dy).astype(int)
    inside = (ix >= 0) & (iy >= 0) & (ix < WIDTH) & (iy < HEIGHT)
    np.add.at(acc, (iy[inside], ix[inside]), pixels[inside])
    np.add.at(count, (iy[inside], ix[inside]), 1)
    out = np.zeros((HEIGHT, WIDTH, 4))
    hit = count > 0
    out[hit] = acc[hit] / count[hit][:, None]
    image = Image.fromarray(out.clip(0, 255).astype(np.uint8), "RGBA")
    box = image.getbbox()
    return image.crop(box), box


def rotated(cx, cy, w, h, degrees):
    a = math.radians(degrees)
    corners = []
    for x, y in [(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)]:
        corners.append((cx + x * math.cos(a) - y * math.sin(a), cy + x * math.sin(a) + y * math.cos(a)))
    return corners


def main(out):
    objects = []
    card = label((160, 100), (90, 160, 220, 255), "OLD")
    card_corners = rotated(120, 110, 176, 110, -18)
    objects.append(("tilted card", card, card_corners, None))
    panel = label((160, 120), (240, 170, 60, 255), "OLD")
    panel_corners = [(290, 60), (440, 90), (440, 230), (290, 270)]
    objects.append(("perspective panel", panel, panel_corners, None))
    flag = label((160, 100), (140, 200, 120, 255), "OLD")
    mesh = [(x * 160 / 3, y * 100 / 3) for y in range(4) for x in range(4)]
    for i in (1, 2, 5, 6, 9, 10, 13, 14):
        mesh[i] = (mesh[i][0], mesh[i][1] + 18)  # the two middle columns sag by 18 contents pixels
    flag_corners = [(60, 200), (220, 200), (220, 300), (60, 300)]
    objects.append(("warped flag", flag, flag_corners, mesh))

    layers = []
    for i, (name, contents, corners, warp) in enumerate(objects):
        contents.save(f"{out}/contents-{i}.png")
        pixels, box = placed_pixels(contents, corners, warp)
        pixels.save(f"{out}/layer-{i}.png")
        layers.append({"name": name, "contents": f"contents-{i}.png", "pixels": f"layer-{i}.png",
                       "left": box[0], "top": box[1], "width": contents.size[0], "height": contents.size[1],
                       "corners": [c for p in corners for c in p], "mesh": warp})
    replacement((300, 200)).save(f"{out}/replacement.png")
    with open(f"{out}/layers.json", "w") as f:
        json.dump({"width": WIDTH, "height": HEIGHT, "layers": layers}, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
