"""Exports a text edit of a fixture with `tessaly-cli export` in both save modes, and in the
pixel-updating mode also a picture for its background, and checks the written PSDs with
psd-tools, an independent reader: each opens, has the same layers, the edited text layer carries
its new text, the document-level "Txt2" copy is gone, and in pixel mode the background holds the
new picture's colour.

Before it trusts the checks, the script shows them failing on the unedited fixture.

Usage: export_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import json
import os
import subprocess
import sys
import tempfile

from psd_reader import Image, PSDImage, cli_and_fixtures

FIXTURE = "pt-text.psd"
NEW_TEXT = "导出的新文字\nsecond line"


def text_layers(psd):
    return [layer for layer in psd.descendants() if layer.kind == "type"]


def check_written(path, original, problems):
    psd = PSDImage.open(path)
    names = [layer.name for layer in psd.descendants()]
    if names != [layer.name for layer in original.descendants()]:
        problems.append(f"{path}: layers {names}")
    texts = [layer.text.replace("\r", "\n") for layer in text_layers(psd)]
    if texts != [NEW_TEXT]:
        problems.append(f"{path}: texts {texts!r}")
    blocks = psd.tagged_blocks.keys() if psd.tagged_blocks is not None else []
    if any(getattr(key, "value", key) == b"Txt2" for key in blocks):
        problems.append(f"{path}: still carries Txt2")


def check_background_is_red(path, problems):
    background = list(PSDImage.open(path).descendants())[0]
    pixel = background.topil().convert("RGBA").getpixel((0, 0))
    if pixel[:3] != (255, 0, 0):
        problems.append(f"{path}: background pixel {pixel}, expected red")


def main():
    cli, source = cli_and_fixtures(FIXTURE)
    original = PSDImage.open(source)
    problems = []

    # The checks must see that the unedited file has neither the new text nor the red background.
    for check in (lambda found: check_written(source, original, found),
                  lambda found: check_background_is_red(source, found)):
        found = []
        check(found)
        if not found:
            print("self-check failed: the unedited fixture passed a check")
            return 1

    with tempfile.TemporaryDirectory() as work:
        Image.new("RGB", (8, 8), (255, 0, 0)).save(os.path.join(work, "red.png"))
        text_edit = {"layer": text_layers(original)[0].name, "text": NEW_TEXT}
        picture_edit = {"layer": 0, "image": "red.png"}
        for mode, edits in (("editable", [text_edit]), ("pixels", [text_edit, picture_edit])):
            job = os.path.join(work, f"{mode}.json")
            with open(job, "w", encoding="utf-8") as f:
                json.dump({"groups": [{"name": "g", "edits": edits}]}, f, ensure_ascii=False)
            out = os.path.join(work, mode)
            run = subprocess.run([cli, "export", source, "--job", job, "--out", out, "--targets", "psd",
                                  "--psd-mode", mode], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append(f"{mode}: exit {run.returncode}: {run.stdout}{run.stderr}")
                continue
            written = os.path.join(out, "pt-text-替换数据", "g", "g.psd")
            check_written(written, original, problems)
            if mode == "pixels":
                check_background_is_red(written, problems)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
