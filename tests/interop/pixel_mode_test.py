"""Exports groups of every shape (text, size-only style, new font family, shrink to fit,
visibility, picture, smart object) with `tessaly-cli export` in both save modes and checks the
written PSDs with psd-tools, an independent reader that composes a document from its layers:

- every written PSD opens, and its text layers carry the new texts;
- in the pixel mode, psd-tools' composition of the written layers matches Tessaly's own PNG of
  the group, and an edited text layer's own pixels (`topil()`) put their ink where Tessaly draws
  that layer alone;
- a size-only style change keeps the layer's PostScript name, and a new family is written as a
  PostScript name, never as a family name with spaces.

Before it trusts the checks, the script shows the composition check failing on the unedited
fixture.

Usage: pixel_mode_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import json
import os
import subprocess
import sys
import tempfile

from psd_reader import Image, PSDImage, cli_and_fixtures, numpy

FIXTURES = ["pt-text.psd", "pt-text.psb", "pt-type-layer.psd", "pt-group.psd", "pt-smartobject-layer.psd"]
NEW_TEXT = "Tessaly 新文字\nWWW 12"
LONG_TEXT = "A much longer text than the layer was made for " * 3
# Documents whose merged image shows their text blended in Photoshop's text gamma: Tessaly blends
# their type layers that way, psd-tools composes every layer linearly, so the glyphs' antialiased
# edges are left out of the composition check there.
TEXT_GAMMA = {"pt-text.psb"}
# The render bar: mean error per channel, and the share of pixels whose channels all lie within 3.
MAX_MEAN_ERROR = 0.5
MIN_WITHIN_3 = 0.99


def run(args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def info(cli, path):
    code, out = run([cli, "info", path])
    if code != 0:
        raise RuntimeError(out)
    return json.loads(out)


def kinds(document):
    """The records' indexes by kind, for the leaves of the tree."""
    found = {}

    def walk(nodes):
        for node in nodes:
            found.setdefault(node["kind"], []).append(node["index"])
            walk(node.get("children", []))

    walk(document["tree"])
    return found


def groups_for(document, picture):
    """The groups worth exporting for this document, as job groups."""
    by_kind = kinds(document)
    groups = []
    texts = by_kind.get("text", [])
    if texts:
        text = texts[0]
        groups.append({"name": "text", "edits": [{"layer": text, "text": NEW_TEXT}]})
        groups.append({"name": "size", "edits": [{"layer": text, "text": NEW_TEXT, "style": {"fontSize": 30}}]})
        groups.append({"name": "family", "edits": [{"layer": text, "text": NEW_TEXT,
                                                    "style": {"fontFamily": "Times New Roman",
                                                              "fontWeight": 700}}]})
        groups.append({"name": "copyfit", "edits": [{"layer": text, "text": LONG_TEXT,
                                                     "style": {"fit": "shrink"}}]})
    rasters = by_kind.get("raster", [])
    if rasters:
        # The bottom-most: a shape layer's picture is shaped by its vector mask, which psd-tools
        # does not apply to layer pixels.
        groups.append({"name": "picture", "edits": [{"layer": rasters[0], "image": picture}]})
        groups.append({"name": "hidden", "edits": [{"layer": rasters[-1], "visible": False}]})
    return groups


def export(cli, source, job, out, mode):
    code, output = run([cli, "export", source, "--job", job, "--out", out, "--targets", "png,psd",
                        "--psd-mode", mode])
    return output if code != 0 else None


def rgba(image):
    return numpy.asarray(image.convert("RGBA"), dtype=numpy.float64)


def over_white(pixels):
    alpha = pixels[..., 3:4] / 255.0
    return pixels[..., :3] * alpha + 255.0 * (1.0 - alpha)


def text_edges(psd):
    """Where a visible type layer covers a pixel only in part."""
    width, height = psd.size
    edges = numpy.zeros((height, width), dtype=bool)
    for layer in text_layers(psd):
        pixels = layer.topil() if layer.is_visible() else None
        if pixels is None:
            continue
        alpha = numpy.asarray(pixels.convert("RGBA"))[..., 3]
        x, y = layer.offset
        top, left = max(0, y), max(0, x)
        bottom, right = min(height, y + alpha.shape[0]), min(width, x + alpha.shape[1])
        if top >= bottom or left >= right:
            continue
        part = alpha[top - y:bottom - y, left - x:right - x]
        edges[top:bottom, left:right] |= (part > 0) & (part < 255)
    return edges


def composition_error(psd_path, png_path, without_text_edges=False):
    """Mean error and share within 3 levels between psd-tools' composition of the layers and
    Tessaly's PNG, both over white; without the type layers' edges where asked."""
    psd = PSDImage.open(psd_path)
    composed = psd.composite(ignore_preview=True)
    ours = Image.open(png_path)
    if composed is None or composed.size != ours.size:
        return None
    a = over_white(rgba(composed))
    b = over_white(rgba(ours))
    difference = numpy.abs(a - b)
    if without_text_edges:
        difference = difference[~text_edges(psd)]
    return float(difference.mean()), float((difference.max(axis=-1) <= 3).mean())


def ink_box(image, offset=(0, 0)):
    alpha = numpy.asarray(image.convert("RGBA"))[..., 3]
    rows = numpy.nonzero(alpha.any(axis=1))[0]
    columns = numpy.nonzero(alpha.any(axis=0))[0]
    if len(rows) == 0:
        return None
    x, y = offset
    return (x + int(columns[0]), y + int(rows[0]), x + int(columns[-1]) + 1, y + int(rows[-1]) + 1)


def text_layers(psd):
    return [layer for layer in psd.descendants() if layer.kind == "type"]


def run_fonts(layer):
    """The font names of the layer's style runs."""
    fonts = layer.resource_dict["FontSet"]
    runs = layer.engine_dict["StyleRun"]["RunArray"]
    return [str(fonts[int(run["StyleSheet"]["StyleSheetData"]["Font"])]["Name"]).strip("'") for run in runs]


def check_text_layer(cli, source, document, group, written, work, problems):
    """The edited text layer's own pixels against Tessaly drawing that layer alone."""
    edit = group["edits"][0]
    root_indexes = [node["index"] for node in document["tree"]]
    if edit["layer"] not in root_indexes:
        return
    alone = {"groups": [{"name": "alone", "edits": [dict(edit)] + [
        {"layer": index, "visible": False} for index in root_indexes if index != edit["layer"]]}]}
    job = os.path.join(work, "alone.json")
    with open(job, "w", encoding="utf-8") as f:
        json.dump(alone, f, ensure_ascii=False)
    png = os.path.join(work, "alone.png")
    code, output = run([cli, "render", source, "-o", png, "--job", job, "--group", "alone"])
    if code != 0:
        problems.append(f"{source} {group['name']}: render failed: {output}")
        return
    expected = ink_box(Image.open(png))
    psd = PSDImage.open(written)
    layer = next(layer for layer in psd.descendants() if layer.layer_id and layer.kind == "type")
    pixels = layer.topil()
    found = ink_box(pixels, (layer.left, layer.top)) if pixels is not None else None
    if found != expected:
        problems.append(f"{written}: text layer ink {found}, Tessaly draws it at {expected}")


def check_written(cli, source, document, original_texts, group, mode, out, work, problems):
    stem = os.path.splitext(os.path.basename(source))[0]
    folder = os.path.join(out, f"{stem}-替换数据", group["name"])
    written = os.path.join(folder, group["name"] + ".psd")
    label = f"{os.path.basename(source)} {mode} {group['name']}"
    try:
        psd = PSDImage.open(written)
        texts = [layer.text.replace("\r", "\n") for layer in text_layers(psd)]
    except Exception as error:  # noqa: BLE001 (any failure of the reader is the finding)
        problems.append(f"{label}: psd-tools cannot read it: {error!r}")
        return
    edit = group["edits"][0]
    if "text" in edit and edit["text"] not in texts:
        problems.append(f"{label}: texts {texts!r}")
    if "text" not in edit and texts != original_texts:
        problems.append(f"{label}: texts {texts!r}, expected {original_texts!r}")
    if group["name"] == "size":
        fonts = [font for layer in text_layers(psd) for font in run_fonts(layer)]
        if "ArialMT" not in fonts or "Arial" in fonts:
            problems.append(f"{label}: a size change wrote the fonts {fonts}")
    if group["name"] == "family":
        fonts = [font for layer in text_layers(psd) for font in run_fonts(layer)]
        if any(" " in font for font in fonts) or "TimesNewRomanPS-BoldMT" not in fonts:
            problems.append(f"{label}: a new family wrote the fonts {fonts}")
    if mode != "pixels":
        return
    error = composition_error(written, os.path.join(folder, group["name"] + ".png"),
                              os.path.basename(source) in TEXT_GAMMA)
    if error is None or error[0] > MAX_MEAN_ERROR or error[1] < MIN_WITHIN_3:
        problems.append(f"{label}: psd-tools' composition against Tessaly's PNG: {error}")
    if "text" in edit:
        check_text_layer(cli, source, document, group, written, work, problems)


def main():
    cli, *sources = cli_and_fixtures(*FIXTURES)
    problems = []
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "picture.png")
        Image.new("RGB", (16, 12), (20, 140, 220)).save(picture)

        # The composition check must see that the unedited layers do not show the new text.
        first = sources[0]
        document = info(cli, first)
        text_group = groups_for(document, picture)[0]
        job = os.path.join(work, "self.json")
        with open(job, "w", encoding="utf-8") as f:
            json.dump({"groups": [text_group]}, f, ensure_ascii=False)
        out = os.path.join(work, "self")
        if export(cli, first, job, out, "pixels") is not None:
            print("self-check: export failed")
            return 1
        stem = os.path.splitext(os.path.basename(first))[0]
        png = os.path.join(out, f"{stem}-替换数据", "text", "text.png")
        error = composition_error(first, png)
        if error is not None and error[0] <= MAX_MEAN_ERROR and error[1] >= MIN_WITHIN_3:
            print("self-check failed: the unedited fixture composes like the edited PNG")
            return 1

        for source in sources:
            document = info(cli, source)
            original_texts = [layer.text.replace("\r", "\n") for layer in text_layers(PSDImage.open(source))]
            groups = groups_for(document, picture)
            if not groups:
                continue
            job = os.path.join(work, os.path.basename(source) + ".json")
            with open(job, "w", encoding="utf-8") as f:
                json.dump({"groups": groups}, f, ensure_ascii=False)
            for mode in ("editable", "pixels"):
                out = os.path.join(work, f"{os.path.basename(source)}-{mode}")
                failure = export(cli, source, job, out, mode)
                if failure is not None:
                    problems.append(f"{source} {mode}: export failed: {failure}")
                    continue
                for group in groups:
                    check_written(cli, source, document, original_texts, group, mode, out, work, problems)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
