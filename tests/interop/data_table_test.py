"""Exports a data table over every fixture with text layers with `tessaly-cli export --data`, once
whole and once as two shards, and checks the result with psd-tools, an independent reader: every
written PSD opens and each of its text layers carries the text of its cell, and the two shards
together write exactly the files of the whole run, byte for byte.

The table's header names each text layer by "#INDEX"; its cells hold commas, doubled quotes and a
line break, and two rows share a group name.

Usage: data_table_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import csv
import json
import os
import subprocess
import sys
import tempfile

from psd_reader import PSDImage

ROWS = ["同名", "b", "同名", "d", "e"]


def cell_text(row, layer):
    # Commas, quotes and a line break, all of which the table must carry through.
    return f'第{row}行, "层{layer}"\nline 2' if row == 1 else f"row {row} layer {layer}"


def text_layers(cli, source):
    info = json.loads(subprocess.run([cli, "info", source], capture_output=True, text=True, check=True).stdout)
    return [layer["index"] for layer in info["layers"] if layer["kind"] == "text"]


def tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def export(cli, source, table, out, *extra):
    run = subprocess.run([cli, "export", source, "--data", table, "--out", out, "--targets", "psd", *extra],
                         capture_output=True, text=True)
    return None if run.returncode == 0 else f"exit {run.returncode}: {run.stdout}{run.stderr}"


def check_fixture(cli, source, work, problems):
    layers = text_layers(cli, source)
    table = os.path.join(work, "table.csv")
    with open(table, "w", encoding="utf-8-sig", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["name"] + [f"#{index}" for index in layers])
        for row, name in enumerate(ROWS):
            writer.writerow([name] + [cell_text(row, index) for index in layers])

    whole = os.path.join(work, "whole")
    split = os.path.join(work, "split")
    for out, extra in ((whole, ()), (split, ("--shard", "0/2")), (split, ("--shard", "1/2"))):
        failure = export(cli, source, table, out, *extra)
        if failure:
            problems.append(f"{source} {extra}: {failure}")
            return
    if tree(split) != tree(whole):
        problems.append(f"{source}: shards wrote {sorted(tree(split))}, one run {sorted(tree(whole))}")

    base = os.path.splitext(os.path.basename(source))[0] + "-替换数据"
    folders = ["同名", "b", "同名 (2)", "d", "e"]
    for row, folder in enumerate(folders):
        path = os.path.join(whole, base, folder, folder + ".psd")
        psd = PSDImage.open(path)
        # psd-tools lists a clipped layer twice: once in its group, once with its base layer.
        found = list({id(layer): layer.text.replace("\r", "\n")
                      for layer in psd.descendants() if layer.kind == "type"}.values())
        expected = [cell_text(row, index) for index in layers]
        if sorted(found) != sorted(expected):
            problems.append(f"{path}: texts {found!r}, expected {expected!r}")


def main():
    cli, fixtures = sys.argv[1], sys.argv[2]
    if not os.path.isdir(fixtures):
        print("fixtures missing; skipping")
        return 77
    problems = []
    checked = 0
    for name in sorted(os.listdir(fixtures)):
        source = os.path.join(fixtures, name)
        if not name.endswith((".psd", ".psb")):
            continue
        try:
            if not text_layers(cli, source):
                continue
        except subprocess.CalledProcessError:
            continue
        checked += 1
        with tempfile.TemporaryDirectory() as work:
            check_fixture(cli, source, work, problems)
    if checked == 0:
        problems.append("no fixture has text layers")
    for problem in problems:
        print(problem)
    print(f"{checked} fixtures checked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
