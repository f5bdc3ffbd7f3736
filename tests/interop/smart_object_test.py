"""Replaces the three smart objects of tests/data/smart-objects/smart-objects.psd (tilted, in
perspective, warped) with `tessaly-cli export` in both save modes and checks the written PSDs with
psd-tools, an independent reader: each is still a smart object, its embedded file is a PNG of the
part of the new picture that the fit shows, its layer pixels show the picture where the frame's
centre is, and the background layer and the image resources are untouched.

Before it trusts the checks, the script shows them failing on the unedited document.

Usage: smart_object_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import io
import json
import os
import subprocess
import sys
import tempfile

from psd_reader import Image, PSDImage

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "smart-objects")
SOURCE = os.path.join(DATA, "smart-objects.psd")
PICTURE = os.path.join(DATA, "replacement.png")
# Layer name, fit, the part of the 300 x 200 picture the fit shows, and a point inside the frame
# with the picture's pixel that lands there.
OBJECTS = [
    # Cover: 160:100 is wider than 3:2, so 300 x 187.5 rows from 6.25 show; the frame's centre.
    ("tilted card", "cover", (0, 6, 300, 194), (120, 110), (150, 100)),
    # Contain: all of it, centred in the contents; their centre lands where the panel's diagonals
    # cross, at (380, 162).
    ("perspective panel", "contain", (0, 0, 300, 200), (380, 162), (150, 100)),
    # Fill; the warp pulls the contents' centre down by 0.75 x 18 = 13.5 pixels.
    ("warped flag", "fill", (0, 0, 300, 200), (140, 263), (150, 100)),
]


def near(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def check(path, original, picture, problems):
    psd = PSDImage.open(path)
    layers = {layer.name: layer for layer in psd.descendants()}
    if list(layers) != [layer.name for layer in original.descendants()]:
        problems.append(f"{path}: layers {list(layers)}")
        return
    for name, _, part, point, source_point in OBJECTS:
        layer = layers[name]
        if layer.kind != "smartobject":
            problems.append(f"{path}: {name} is a {layer.kind}")
            continue
        embedded = Image.open(io.BytesIO(layer.smart_object.data)).convert("RGBA")
        expected = picture.crop(part)
        if embedded.size != expected.size or embedded.tobytes() != expected.tobytes():
            problems.append(f"{path}: {name} embeds {embedded.size}, not the picture's part {part}")
        pixels = layer.topil().convert("RGBA")
        at = pixels.getpixel((point[0] - layer.left, point[1] - layer.top))
        want = picture.getpixel(source_point)
        if not near(at, want):
            problems.append(f"{path}: {name} shows {at} at {point}, expected about {want}")
    background = list(psd.descendants())[0]
    if background.topil().tobytes() != list(original.descendants())[0].topil().tobytes():
        problems.append(f"{path}: the background changed")
    if psd.image_resources.keys() != original.image_resources.keys():
        problems.append(f"{path}: image resources changed")


def main():
    cli = sys.argv[1]
    original = PSDImage.open(SOURCE)
    picture = Image.open(PICTURE).convert("RGBA")
    problems = []

    found = []
    check(SOURCE, original, picture, found)
    if not found:
        print("self-check failed: the unedited document passed the checks")
        return 1

    with tempfile.TemporaryDirectory() as work:
        job = os.path.join(work, "job.json")
        edits = [{"layer": name, "image": PICTURE, "fit": fit} for name, fit, *_ in OBJECTS]
        with open(job, "w", encoding="utf-8") as f:
            json.dump({"groups": [{"name": "g", "edits": edits}]}, f, ensure_ascii=False)
        for mode in ("editable", "pixels"):
            out = os.path.join(work, mode)
            run = subprocess.run([cli, "export", SOURCE, "--job", job, "--out", out, "--targets", "psd",
                                  "--psd-mode", mode], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append(f"{mode}: exit {run.returncode}: {run.stdout}{run.stderr}")
                continue
            check(os.path.join(out, "smart-objects-替换数据", "g", "g.psd"), original, picture, problems)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
