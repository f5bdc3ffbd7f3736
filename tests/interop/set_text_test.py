"""Replaces the text of every text layer of every fixture with `tessaly-cli set-text` and checks the
result with psd-tools, an independent reader, and byte by byte against the original:

- psd-tools opens the file and reads the same layers, names and pixels, the new text, style runs that
  add up to the text, and no document-level "Txt2" block;
- the bytes equal the original's except for the patched "TySh" block, the removed "Txt2" blocks and
  the length fields that enclose them (checked by an independent walk of both files);
- with --encode (engine data written anew) and the layer's own text, every character keeps its font,
  size and colour and every paragraph its justification.

Before it trusts these checks, the script shows each of them failing on a deliberately broken file.

Usage: set_text_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import functools
import os
import struct
import subprocess
import sys
import tempfile

from psd_reader import PSDImage, numpy
from psd_tools.psd.base import DictElement, ListElement

TEXTS = {
    "longer": "A considerably longer replacement text than any of the originals",
    "shorter": "x",
    "multi-line": "first line\nsecond line\r\nthird line",
    "chinese": "中文替换文字",
    # Each of ( ) \\ is escaped with one more byte in the engine data: a type tool of odd length.
    "escaped": "price (new)\\",
}
SIGNATURES = (b"8BIM", b"8B64")
# Keys whose block length is 8 bytes wide in PSB files.
LONG_KEYS = {b"LMsk", b"Lr16", b"Lr32", b"Layr", b"Mt16", b"Mt32", b"Mtrn", b"Alph", b"FMsk", b"lnk2",
             b"FEid", b"FXid", b"PxSD"}


class Walker:
    """An independent walk of a PSD/PSB file into named byte segments."""

    def __init__(self, data):
        self.data = data
        self.psb = struct.unpack_from(">H", data, 4)[0] == 2
        self.segments = []

    def take(self, name, start, end):
        if end > len(self.data) or end < start:
            raise ValueError("%s runs past the end of the file" % name)
        self.segments.append((name, self.data[start:end]))
        return end

    def number(self, at, wide):
        return struct.unpack_from(">Q" if wide else ">I", self.data, at)[0]

    def blocks(self, label, pos, end, pad_to_four):
        """Tagged blocks; zero bytes before a signature belong to the block before them."""
        count = {}
        while end - pos >= 12:
            if self.data[pos:pos + 4] not in SIGNATURES:
                raise ValueError("%s: no block signature at %d" % (label, pos))
            key = self.data[pos + 4:pos + 8]
            wide = self.psb and key in LONG_KEYS
            length = self.number(pos + 8, wide)
            stop = pos + (16 if wide else 12) + length + length % 2
            stop = self.padding_end(stop, end, pos if pad_to_four else None)
            count[key] = count.get(key, 0) + 1
            pos = self.take("%s block %s #%d" % (label, key.decode("latin-1"), count[key]), pos, stop)
        return self.take(label + " tail", pos, end)

    def padding_end(self, stop, end, block_start):
        zeros = 0
        while zeros < 3 and stop + zeros < end and self.data[stop + zeros] == 0:
            zeros += 1
        if self.data[stop + zeros:stop + zeros + 4] in SIGNATURES:
            return stop + zeros
        if block_start is not None:  # the last document block keeps its padding to 4
            return stop + min(zeros, (4 - (stop - block_start) % 4) % 4)
        return stop

    def record(self, index, pos):
        channels = struct.unpack_from(">H", self.data, pos + 16)[0]
        head_end = pos + 18 + channels * (10 if self.psb else 6) + 12
        self.take("record %d head" % index, pos, head_end)
        extra = self.number(head_end, False)
        start = self.take("record %d extra length" % index, head_end, head_end + 4)
        end = start + extra
        mask = self.number(start, False)
        ranges = self.number(start + 4 + mask, False)
        name_at = start + 8 + mask + ranges
        names_end = name_at + (self.data[name_at] + 4) // 4 * 4
        self.take("record %d prefix" % index, start, names_end)
        return self.blocks("record %d" % index, names_end, end, False)

    def walk(self):
        data, wide = self.data, self.psb
        resources_at = 30 + self.number(26, False)
        section_at = resources_at + 4 + self.number(resources_at, False)
        self.take("header", 0, section_at)
        section_start = self.take("L", section_at, section_at + (8 if wide else 4))
        section_end = section_start + self.number(section_at, wide)
        info_start = self.take("G", section_start, section_start + (8 if wide else 4))
        info_end = info_start + self.number(section_start, wide)
        pos = info_start
        if info_end > info_start:
            count = abs(struct.unpack_from(">h", data, info_start)[0])
            pos = self.take("count", info_start, info_start + 2)
            for index in range(count):
                pos = self.record(index, pos)
        self.take("channel data", pos, info_end)
        pos = info_end
        if section_end - pos >= 4:
            pos = self.take("global mask", pos, pos + 4 + self.number(pos, False))
        self.blocks("document", pos, section_end, True)
        self.take("image data", section_end, len(data))
        return self.segments


def segments(data):
    return Walker(data).walk()


def last_type_tool(segment_list, record):
    names = [name for name, _ in segment_list if name.startswith("record %d block TySh" % record)]
    return names[-1] if names else None


def compare_bytes(original, patched, record):
    """Everything but the layer's type tool, Txt2 and the enclosing lengths must be unchanged."""
    try:
        after = segments(patched)
    except (ValueError, struct.error, IndexError) as error:
        return ["bytes: cannot walk the file: %s" % error]
    before = [(name, data) for name, data in original.segments if not name.startswith("document block Txt2")]
    changing = {"L", "G", "record %d extra length" % record, last_type_tool(before, record)}
    names_before, names_after = [name for name, _ in before], [name for name, _ in after]
    if names_before != names_after:
        first = next((a, b) for a, b in zip(names_before + [None], names_after + [None]) if a != b)
        return ["bytes: the file's structure changed: %s where the original has %s" % (first[1], first[0])]
    return ["bytes: %s differs" % name for (name, a), (_, b) in zip(before, after) if name not in changing and a != b]


def plain(value):
    """psd-tools' engine data values as Python values."""
    if isinstance(value, (dict, DictElement)):
        return {plain(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, ListElement)):
        return [plain(v) for v in value]
    return getattr(value, "value", value)


def units(text):
    return len(text.encode("utf-16-le")) // 2


def engine_text(text):
    return text.replace("\r\n", "\r").replace("\n", "\r")


def fitted(old, new_length):
    lengths, budget = [], new_length + 1
    for length in old:
        if budget < 1:
            break
        lengths.append(max(0, min(length, budget)))
        budget -= lengths[-1]
    lengths[-1] += budget
    return lengths


def layer_summary(layer):
    return (layer.name, layer.kind, tuple(layer.bbox), layer.blend_mode, layer.opacity, layer.visible)


def pixels(source):
    try:
        return source.numpy()
    except Exception as error:  # psd-tools raises assorted types for unsupported data
        return "psd-tools failed: %s" % type(error).__name__


def same_pixels(a, b):
    if isinstance(a, numpy.ndarray) and isinstance(b, numpy.ndarray):
        return a.shape == b.shape and numpy.array_equal(a, b)
    return a == b


def layer_at(psd, record):
    """The psd-tools layer made from the layer record with this index."""
    records = psd._record.layer_and_mask_information.layer_info.layer_records
    return next(layer for layer in psd.descendants() if layer._record is records[record])


class Original:
    """A fixture as psd-tools and our own walk read it, read once for the checks of all its layers."""

    def __init__(self, path):
        self.path = path
        self.data = open(path, "rb").read()
        self.psd = PSDImage.open(path)

    @functools.cached_property
    def segments(self):
        return segments(self.data)

    @functools.cached_property
    def layers(self):
        return [layer_summary(layer) for layer in self.psd.descendants()]

    @functools.cached_property
    def pixels(self):
        return [pixels(layer) if layer.kind == "pixel" else None for layer in self.psd.descendants()]

    @functools.cached_property
    def merged(self):
        return pixels(self.psd)

    def text_layers(self):
        """(record index, text) of each layer that psd-tools reads as a text layer."""
        info = self.psd._record.layer_and_mask_information.layer_info
        records = info.layer_records if info else []
        return sorted((next(i for i, r in enumerate(records) if r is layer._record), layer.text)
                      for layer in self.psd.descendants() if layer.kind == "type")


def compare_layers(original, patched, problems):
    after = list(patched.descendants())
    if original.layers != [layer_summary(layer) for layer in after]:
        problems.append("psd-tools: the layers differ")
        return
    for summary, before, layer in zip(original.layers, original.pixels, after):
        if layer.kind == "pixel" and not same_pixels(before, pixels(layer)):
            problems.append("psd-tools: pixels of %r differ" % summary[0])
    if not same_pixels(original.merged, pixels(patched)):
        problems.append("psd-tools: the merged image differs")


def check_text(old_layer, new_layer, text, problems):
    expected = engine_text(text)
    if new_layer.text != expected:
        problems.append("psd-tools: text %r, expected %r" % (new_layer.text, expected))
    old, new = plain(old_layer.engine_dict), plain(new_layer.engine_dict)
    n = units(expected)
    if new["Editor"]["Text"] != expected + "\r":
        problems.append("psd-tools: engine text %r" % new["Editor"]["Text"])
    for run in ("StyleRun", "ParagraphRun"):
        lengths = new[run]["RunLengthArray"]
        if sum(lengths) != n + 1:
            problems.append("psd-tools: %s lengths %s do not add up to %d" % (run, lengths, n + 1))
        old_lengths = old[run]["RunLengthArray"]
        wanted = old_lengths if units(old["Editor"]["Text"]) == n + 1 else fitted(old_lengths, n)
        if lengths != wanted or new[run]["RunArray"] != old[run]["RunArray"]:
            problems.append("psd-tools: %s %s, expected the original runs fitted: %s" % (run, lengths, wanted))
    if plain(new_layer.resource_dict) != plain(old_layer.resource_dict):
        problems.append("psd-tools: the text resources changed")


def open_patched(path):
    try:
        return PSDImage.open(path), []
    except Exception as error:  # psd-tools raises assorted types for malformed files
        return None, ["psd-tools cannot open the file: %s: %s" % (type(error).__name__, error)]


def check_psd_tools(original, patched_path, record, text):
    """The patched file as psd-tools reads it."""
    patched, problems = open_patched(patched_path)
    if not patched:
        return problems
    compare_layers(original, patched, problems)
    if any(getattr(key, "value", key) == b"Txt2" for key in patched.tagged_blocks.keys()):
        problems.append("psd-tools: the document still has a Txt2 block")
    if not problems:
        old_layer, new_layer = layer_at(original.psd, record), layer_at(patched, record)
        # A reader that lost its way in one block drops every block after it.
        if list(old_layer.tagged_blocks.keys()) != list(new_layer.tagged_blocks.keys()):
            problems.append("psd-tools: the layer's blocks are %s, not %s"
                            % (list(new_layer.tagged_blocks.keys()), list(old_layer.tagged_blocks.keys())))
        check_text(old_layer, new_layer, text, problems)
    return problems


SHEETS = {
    "StyleRun": ("StyleSheetSet", "TheNormalStyleSheet", "StyleSheet", "StyleSheetData"),
    "ParagraphRun": ("ParagraphSheetSet", "TheNormalParagraphSheet", "ParagraphSheet", "Properties"),
}


def resolved(engine, resources, run_name, run):
    """A run's properties over the sheets it inherits from: the normal sheet, the run default,
    the sheet the run names, then its own."""
    set_key, normal_key, sheet_key, data_key = SHEETS[run_name]
    sheets = resources.get(set_key, [])
    normal = resources.get(normal_key, 0)
    own = run.get(sheet_key, {})
    named = own.get("DefaultStyleSheet", normal)
    merged = {}
    for sheet in (sheets[normal] if normal < len(sheets) else {},
                  engine[run_name].get("DefaultRunData", {}).get(sheet_key, {}),
                  sheets[named] if named < len(sheets) else {}, own):
        merged.update(sheet.get(data_key, {}))
    return merged


def per_character(engine, run_name, describe):
    values = []
    for run, length in zip(engine[run_name]["RunArray"], engine[run_name]["RunLengthArray"]):
        values += [describe(run)] * length
    return values[:units(engine["Editor"]["Text"]) - 1]


def styles(layer):
    engine, resources = plain(layer.engine_dict), plain(layer.resource_dict)
    fonts = [font["Name"] for font in resources["FontSet"]]

    def describe(run):
        sheet = resolved(engine, resources, "StyleRun", run)
        color = sheet.get("FillColor", {"Values": []})["Values"]
        return (fonts[sheet.get("Font", 0)], sheet.get("FontSize"), tuple(round(v * 255) for v in color))

    def justification(run):
        return resolved(engine, resources, "ParagraphRun", run).get("Justification", 0)

    return (engine["Editor"]["Text"], per_character(engine, "StyleRun", describe),
            per_character(engine, "ParagraphRun", justification))


def check_encoded(original, patched_path, record):
    patched, problems = open_patched(patched_path)
    if not patched:
        return problems
    a, b = styles(layer_at(original.psd, record)), styles(layer_at(patched, record))
    names = ("text", "styles per character", "justification per character")
    return ["psd-tools after --encode: %s differ" % name for name, x, y in zip(names, a, b) if x != y]


def set_text(cli, source, target, record, text, encode=False):
    args = [cli, "set-text"] + (["--encode"] if encode else []) + [source, target, str(record), text]
    return subprocess.run(args, capture_output=True, text=True)


def check_layer(cli, original, record, folder):
    problems = []
    target = os.path.join(folder, "out" + os.path.splitext(original.path)[1])
    for label, text in TEXTS.items():
        result = set_text(cli, original.path, target, record, text)
        if result.returncode != 0:
            problems.append("%s: set-text failed (%d): %s" % (label, result.returncode, result.stderr.strip()))
            continue
        found = compare_bytes(original, open(target, "rb").read(), record)
        found += check_psd_tools(original, target, record, text)
        problems += ["%s: %s" % (label, p) for p in found]
    return problems


def check_layer_encoded(cli, original, record, own_text, folder):
    target = os.path.join(folder, "encoded" + os.path.splitext(original.path)[1])
    result = set_text(cli, original.path, target, record, own_text, encode=True)
    if result.returncode != 0:
        return ["--encode: set-text failed (%d): %s" % (result.returncode, result.stderr.strip())]
    return compare_bytes(original, open(target, "rb").read(), record) + check_encoded(original, target, record)


def broken_copies(cli, original, record, folder):
    """Deliberately broken results of a set-text run: (label, problems the checks find in it)."""
    target = os.path.join(folder, "good.psd")
    set_text(cli, original.path, target, record, TEXTS["longer"])
    good = open(target, "rb").read()
    flipped = bytearray(good)
    flipped[-1] ^= 0xFF
    runs = bytearray(good)
    at = good.index(b"/RunLengthArray [ ", good.index(b"/StyleRun", good.index(b"TySh"))) + 18
    runs[at] = ord("1") if runs[at] != ord("1") else ord("2")
    section = len(original.segments[0][1])  # the layer-and-mask length field follows the header
    wrong_length = bytearray(good)
    wrong_length[section:section + 4] = struct.pack(">I", struct.unpack_from(">I", good, section)[0] + 4)
    cases = [("a flipped pixel byte", flipped), ("the original file", original.data), ("damaged run lengths", runs),
             ("a wrong section length", wrong_length)]
    results = []
    for label, data in cases:
        broken = os.path.join(folder, "broken.psd")
        open(broken, "wb").write(data)
        found = compare_bytes(original, bytes(data), record)
        found += check_psd_tools(original, broken, record, TEXTS["longer"])
        results.append((label, found))
    return results


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cli, fixtures = sys.argv[1], sys.argv[2]
    if not os.path.isdir(fixtures):
        print("no fixtures folder %s; skipping" % fixtures)
        return 77
    failures, layers = {}, 0
    with tempfile.TemporaryDirectory() as folder:
        for label, found in broken_copies(cli, Original(os.path.join(fixtures, "pt-text.psd")), 1, folder):
            if not found:
                failures["(self-check) " + label] = ["the checks did not notice the broken file"]
        for name in sorted(n for n in os.listdir(fixtures) if n.lower().endswith((".psd", ".psb"))):
            original = Original(os.path.join(fixtures, name))
            for record, text in original.text_layers():
                problems = check_layer(cli, original, record, folder)
                problems += check_layer_encoded(cli, original, record, text, folder)
                layers += 1
                if problems:
                    failures["%s layer %d" % (name, record)] = problems
    for name, problems in failures.items():
        print("%s:" % name)
        for problem in problems:
            print("  " + problem)
    print("%d text layers checked, %d with problems" % (layers, len(failures)))
    return 1 if failures or layers == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
