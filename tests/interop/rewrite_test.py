"""Rewrites every fixture with `tessaly-cli rewrite` and checks with psd-tools, an independent
reader, that the result holds the same layers and pixels as the original.

Usage: rewrite_test.py TESSALY_CLI FIXTURES_DIR
Exit status: 0 when everything matches, 1 with a listing of mismatches, 77 without psd-tools.
"""

import os
import subprocess
import sys
import tempfile

from psd_reader import PSDImage, numpy


def block_keys(blocks, skipped):
    keys = [getattr(key, "value", key) for key in blocks.keys()] if blocks else []
    return [key for key in keys if key not in skipped]


def layer_summary(layer):
    return {
        # "luni" is written anew from the name, which is compared on its own.
        "blocks": block_keys(layer.tagged_blocks, {b"luni"}),
        "name": layer.name,
        "bbox": tuple(layer.bbox),
        "blend_mode": layer.blend_mode,
        "opacity": layer.opacity,
        "visible": layer.visible,
        "kind": layer.kind,
    }


def pixels(source, *args):
    """The pixel array, or the failure text when psd-tools cannot produce it."""
    try:
        return source.numpy(*args)
    except Exception as error:  # psd-tools raises assorted types for unsupported data
        return "psd-tools failed: %s: %s" % (type(error).__name__, error)


def same_pixels(a, b):
    if isinstance(a, numpy.ndarray) and isinstance(b, numpy.ndarray):
        return a.shape == b.shape and numpy.array_equal(a, b)
    return a is None and b is None


def describe(value):
    if isinstance(value, numpy.ndarray):
        return "array %s" % (value.shape,)
    return repr(value)


def compare_pixels(label, original, rewritten, problems):
    if isinstance(original, str):
        return  # psd-tools cannot read the original either: nothing to compare against
    if same_pixels(original, rewritten):
        return
    if isinstance(rewritten, numpy.ndarray) and original.shape == rewritten.shape:
        changed = numpy.count_nonzero(original != rewritten)
        problems.append("%s differ in %d of %d values" % (label, changed, original.size))
    else:
        problems.append("%s differ: %s vs %s" % (label, describe(original), describe(rewritten)))


def compare(original, rewritten):
    problems = []
    if (original.width, original.height, original.depth) != (rewritten.width, rewritten.height, rewritten.depth):
        problems.append("header differs")
    # Blocks that hold the layer info may change key or appear; every other block must survive.
    layer_info_keys = {b"Layr", b"Lr16", b"Lr32"}
    before_keys = block_keys(original.tagged_blocks, layer_info_keys)
    after_keys = block_keys(rewritten.tagged_blocks, layer_info_keys)
    if before_keys != after_keys:
        problems.append("document tagged blocks %s vs %s" % (before_keys, after_keys))
    before = list(original.descendants())
    after = list(rewritten.descendants())
    if len(before) != len(after):
        problems.append("layer count %d vs %d" % (len(before), len(after)))
        return problems
    for index, (a, b) in enumerate(zip(before, after)):
        label = "layer %d (%r)" % (index, a.name)
        sa, sb = layer_summary(a), layer_summary(b)
        for key in sa:
            if sa[key] != sb[key]:
                problems.append("%s %s: %r vs %r" % (label, key, sa[key], sb[key]))
        if a.kind == "pixel":
            compare_pixels(label + " pixels", pixels(a), pixels(b), problems)
        if a.mask is not None:
            compare_pixels(label + " mask", pixels(a, "mask"), pixels(b, "mask"), problems)
    compare_pixels("merged image", pixels(original), pixels(rewritten), problems)
    return problems


def rewrite(cli, source, target):
    return subprocess.run([cli, "rewrite", source, target], capture_output=True, text=True)


def check_fixture(cli, path, folder):
    target = os.path.join(folder, os.path.basename(path))
    result = rewrite(cli, path, target)
    if result.returncode != 0:
        return ["rewrite failed (%d): %s" % (result.returncode, result.stderr.strip())]
    try:
        rewritten = PSDImage.open(target)
    except Exception as error:
        return ["psd-tools cannot open the rewritten file: %s: %s" % (type(error).__name__, error)]
    return compare(PSDImage.open(path), rewritten)


def check_failure_leaves_no_output(cli, folder):
    """A file that cannot be decoded: exit 1, a message, and the output file left as it was."""
    broken = os.path.join(folder, "broken.psd")
    with open(broken, "wb") as f:
        f.write(b"8BPS\x00\x01\x00\x00")
    target = os.path.join(folder, "kept.psd")
    with open(target, "wb") as f:
        f.write(b"old content")
    result = rewrite(cli, broken, target)
    problems = []
    if result.returncode != 1 or not result.stderr.strip():
        problems.append("broken input: exit %d, stderr %r" % (result.returncode, result.stderr))
    with open(target, "rb") as f:
        if f.read() != b"old content":
            problems.append("broken input: the existing output file was changed")
    leftovers = sorted(set(os.listdir(folder)) - {"broken.psd", "kept.psd"})
    if leftovers:
        problems.append("broken input: files left behind: %s" % leftovers)
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cli, fixtures = sys.argv[1], sys.argv[2]
    if not os.path.isdir(fixtures):
        print("no fixtures folder %s; skipping" % fixtures)
        return 77
    names = sorted(n for n in os.listdir(fixtures) if n.lower().endswith((".psd", ".psb")))
    failures = {}
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            problems = check_fixture(cli, os.path.join(fixtures, name), folder)
            if problems:
                failures[name] = problems
    with tempfile.TemporaryDirectory() as folder:
        problems = check_failure_leaves_no_output(cli, folder)
        if problems:
            failures["(error handling)"] = problems
    for name, problems in failures.items():
        print("%s:" % name)
        for problem in problems:
            print("  " + problem)
    matched = sum(1 for name in names if name not in failures)
    print("%d of %d fixtures rewritten and matched by psd-tools" % (matched, len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
