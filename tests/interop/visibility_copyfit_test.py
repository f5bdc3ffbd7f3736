"""Exports groups that hide and show layers, and a text that shrinks to fit, with
`tessaly-cli export` in both save modes, and checks the written PSDs with psd-tools, an
independent reader: the hidden layer reads as hidden and every other layer as before, a layer
hidden by a first run is shown again by a second run on its output, and the shrunk text is
written at a smaller size than the layer's own.

Before it trusts the checks, the script shows them failing on the unedited fixture.

Usage: visibility_copyfit_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import json
import os
import subprocess
import sys
import tempfile

from psd_reader import PSDImage, cli_and_fixtures

GROUPS = "pt-group.psd"
BOX_TEXT = "pt-type-layer.psd"


def visibility(path):
    return [(layer.name, layer.visible) for layer in PSDImage.open(path).descendants()]


def font_size(path):
    layer = next(layer for layer in PSDImage.open(path).descendants() if layer.kind == "type")
    run = layer.engine_dict["StyleRun"]["RunArray"][0]
    return float(run["StyleSheet"]["StyleSheetData"]["FontSize"])


def export(cli, source, edits, mode, work, problems):
    job = os.path.join(work, f"job-{len(os.listdir(work))}.json")
    with open(job, "w", encoding="utf-8") as f:
        json.dump({"groups": [{"name": "g", "edits": edits}]}, f, ensure_ascii=False)
    out = os.path.join(work, f"out-{len(os.listdir(work))}")
    run = subprocess.run([cli, "export", source, "--job", job, "--out", out, "--targets", "psd",
                          "--psd-mode", mode], capture_output=True, text=True)
    if run.returncode != 0:
        problems.append(f"{source} {mode}: exit {run.returncode}: {run.stdout}{run.stderr}")
        return None
    stem = os.path.splitext(os.path.basename(source))[0]
    return os.path.join(out, f"{stem}-替换数据", "g", "g.psd")


def check_hidden(path, expected, problems):
    if visibility(path) != expected:
        problems.append(f"{path}: visibility {visibility(path)}, expected {expected}")


def main():
    cli, groups, box = cli_and_fixtures(GROUPS, BOX_TEXT)
    original = visibility(groups)
    target = 0
    hidden = [(name, visible and i != target) for i, (name, visible) in enumerate(original)]
    problems = []
    found = []
    check_hidden(groups, hidden, found)
    if not found:
        print("self-check failed: the unedited fixture passed a check")
        return 1

    with tempfile.TemporaryDirectory() as work:
        # psd-tools lists layers topmost first; the job names the layer by its name.
        name = original[target][0]
        for mode in ("editable", "pixels"):
            first = export(cli, groups, [{"layer": name, "visible": False}], mode, work, problems)
            if not first:
                continue
            check_hidden(first, hidden, problems)
            again = export(cli, first, [{"layer": name, "visible": True}], mode, work, problems)
            if again:
                check_hidden(again, original, problems)

        own = font_size(box)
        shrunk = export(cli, box, [{"layer": 0, "text": "A much longer text than the box was made for " * 4,
                                    "style": {"fit": "shrink"}}], "editable", work, problems)
        if shrunk and not font_size(shrunk) < own:
            problems.append(f"{shrunk}: font size {font_size(shrunk)}, not below the layer's own {own}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
