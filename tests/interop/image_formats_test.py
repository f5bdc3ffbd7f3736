"""Exports a document with transparent areas as PNG, JPEG and WebP with `tessaly-cli export`,
and decodes each file with Pillow, an independent decoder: every file opens at the scaled size,
a transparent corner stays transparent in PNG and WebP and becomes the stated colour in JPEG
(white when the background is transparent, else the chosen background).

Usage: image_formats_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without Pillow.
"""

import json
import os
import subprocess
import sys
import tempfile

from psd_reader import Image, PSDImage, cli_and_fixtures

FIXTURE = "pt-type-layer.psd"  # 32 x 32, one text layer on nothing
SCALE = 2


def near(pixel, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, expected))


def main():
    cli, source = cli_and_fixtures(FIXTURE)
    width, height = PSDImage.open(source).size
    problems = []
    with tempfile.TemporaryDirectory() as work:
        job = os.path.join(work, "job.json")
        with open(job, "w", encoding="utf-8") as f:
            json.dump({"groups": [{"name": "g", "edits": [{"layer": "A", "text": "B"}]}]}, f)
        # The corner is transparent in the document: what each format shows there.
        cases = {
            "transparent": {"png": (0, 0, 0, 0), "webp": (0, 0, 0, 0), "jpg": (255, 255, 255)},
            "black": {"png": (0, 0, 0, 255), "webp": (0, 0, 0, 255), "jpg": (0, 0, 0)},
        }
        for background, corners in cases.items():
            out = os.path.join(work, background)
            run = subprocess.run([cli, "export", source, "--job", job, "--out", out, "--targets",
                                  "png,jpeg,webp", "--scale", str(SCALE), "--quality", "80",
                                  "--background", background], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append(f"{background}: exit {run.returncode}: {run.stdout}{run.stderr}")
                continue
            folder = os.path.join(out, "pt-type-layer-替换数据", "g")
            if sorted(os.listdir(folder)) != ["g.jpg", "g.png", "g.webp"]:
                problems.append(f"{background}: files {sorted(os.listdir(folder))}")
                continue
            for extension, corner in corners.items():
                path = os.path.join(folder, "g." + extension)
                with Image.open(path) as image:
                    image.load()
                    expected_format = {"png": "PNG", "jpg": "JPEG", "webp": "WEBP"}[extension]
                    if image.format != expected_format:
                        problems.append(f"{path}: read as {image.format}")
                    if image.size != (width * SCALE, height * SCALE):
                        problems.append(f"{path}: size {image.size}")
                    mode = "RGB" if extension == "jpg" else "RGBA"
                    if extension == "jpg" and image.mode != "RGB":
                        problems.append(f"{path}: mode {image.mode}")
                    pixel = image.convert(mode).getpixel((0, 0))
                    if not near(pixel, corner):
                        problems.append(f"{path}: corner {pixel}, expected {corner}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
