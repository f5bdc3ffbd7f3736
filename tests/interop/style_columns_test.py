"""Exports a data table whose style columns set a text layer's colour and size, with
`tessaly-cli export --data` in both save modes, and checks with psd-tools, an independent reader,
that the written text layer carries the new text in the colour and at the size of its row, and
that a row with only a colour keeps the layer's own text and size.

Before it trusts the checks, the script shows them failing on the unedited fixture.

Usage: style_columns_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import csv
import json
import math
import os
import subprocess
import sys
import tempfile

from psd_reader import PSDImage, cli_and_fixtures

FIXTURE = "pt-text.psd"
ROWS = [("红", "新的文字", "#C81E1E", "48"), ("绿", "", "#1EC81E", "")]


def text_layer(path):
    return next(layer for layer in PSDImage.open(path).descendants() if layer.kind == "type")


def style_of(path):
    """Text, RGB fill colour (0-255) and font size as a reader sees them, the size in document
    pixels (times the layer's transform scale)."""
    layer = text_layer(path)
    sheet = layer.engine_dict["StyleRun"]["RunArray"][0]["StyleSheet"]["StyleSheetData"]
    values = [float(v) for v in sheet["FillColor"]["Values"]]
    xx, xy, yx, yy = (float(v) for v in layer.transform[:4])
    scale = math.sqrt(abs(xx * yy - xy * yx))
    colour = tuple(round(v * 255) for v in values[1:4])
    return layer.text.replace("\r", "\n"), colour, float(sheet["FontSize"]) * scale


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def check(path, expected, problems):
    text, colour, size = style_of(path)
    want_text, want_colour, want_size = expected
    if text != want_text:
        problems.append(f"{path}: text {text!r}, expected {want_text!r}")
    if colour != want_colour:
        problems.append(f"{path}: colour {colour}, expected {want_colour}")
    if abs(size - want_size) > 0.01:
        problems.append(f"{path}: size {size:.3f}, expected {want_size:.3f}")


def main():
    cli, source = cli_and_fixtures(FIXTURE)
    info = json.loads(subprocess.run([cli, "info", source], capture_output=True, text=True, check=True).stdout)
    index = next(layer["index"] for layer in info["layers"] if layer["kind"] == "text")
    own_text, _, own_size = style_of(source)
    expected = {name: (text or own_text, hex_colour(colour), float(size) if size else own_size)
                for name, text, colour, size in ROWS}

    found = []
    check(source, expected["红"], found)
    if not found:
        print("self-check failed: the unedited fixture passed a check")
        return 1

    problems = []
    with tempfile.TemporaryDirectory() as work:
        table = os.path.join(work, "table.csv")
        with open(table, "w", encoding="utf-8", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(["name", f"#{index}", f"#{index}:color", f"#{index}:fontSize"])
            writer.writerows(ROWS)
        stem = os.path.splitext(FIXTURE)[0]
        for mode in ("editable", "pixels"):
            out = os.path.join(work, mode)
            run = subprocess.run([cli, "export", source, "--data", table, "--out", out, "--targets", "psd",
                                  "--psd-mode", mode], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append(f"{mode}: exit {run.returncode}: {run.stdout}{run.stderr}")
                continue
            for name, _, _, _ in ROWS:
                check(os.path.join(out, f"{stem}-替换数据", name, f"{name}.psd"), expected[name], problems)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
