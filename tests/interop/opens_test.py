"""Small hand-built documents of the kinds real writers produce and Photoshop opens: each must
open in `tessaly-cli info` and survive `tessaly-cli rewrite` so that psd-tools, an independent
reader, finds the same layer pixels in the rewritten file.

Usage: opens_test.py TESSALY_CLI FIXTURES_DIR (the fixtures are not used)
Exit status: 0 when every case passes, 1 with a listing of problems, 77 without psd-tools.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

from psd_reader import PSDImage, numpy

WIDTH, HEIGHT = 4, 2
# One value per channel, filling the layer: transparency, red, green, blue.
LAYER_VALUES = {-1: 255, 0: 200, 1: 100, 2: 50}


def be(fmt, *values):
    return struct.pack(">" + fmt, *values)


def block(key, data, signature=b"8BIM", long_length=False):
    length = be("Q" if long_length else "I", len(data))
    return signature + key + length + data + (b"\0" if len(data) % 2 else b"")


def rle_channel(value, large, extra_in_rows=0, extra_after=0):
    """PackBits rows of a constant value; rows may count bytes they do not need."""
    row = bytes([257 - WIDTH, value]) + b"\x80" * extra_in_rows
    counts = b"".join(be("I" if large else "H", len(row)) for _ in range(HEIGHT))
    return be("H", 1) + counts + row * HEIGHT + b"\x80" * extra_after


def raw_channel(value, width=WIDTH, height=HEIGHT):
    return be("H", 0) + bytes([value]) * (width * height)


def descriptor(class_id, items):
    body = be("I", 1) + b"\0\0" + be("I", 0) + class_id + be("I", len(items))
    for key, item in items:
        body += be("I", 0) + key + item
    return body


def solid_color_block():
    colour = descriptor(b"RGBC", [(k, b"doub" + be("d", v)) for k, v in
                                  ((b"Rd  ", 200.0), (b"Grn ", 100.0), (b"Bl  ", 50.0))])
    return block(b"SoCo", be("I", 16) + descriptor(b"null", [(b"Clr ", b"Objc" + colour)]))


def layer_info(channels, large, mask=b"", blocks=b""):
    """One layer covering the canvas; channels is a list of (id, stored bytes)."""
    record = be("4i", 0, 0, HEIGHT, WIDTH) + be("H", len(channels))
    for channel_id, stored in channels:
        record += be("h", channel_id) + be("Q" if large else "I", len(stored))
    name = b"\x05Layer\0\0"
    extra = be("I", len(mask)) + mask + be("I", 0) + name + block(b"luni", be("I", 5) + "Layer".encode("utf-16-be")) + blocks
    record += b"8BIMnorm" + bytes([255, 0, 0, 0]) + be("I", len(extra)) + extra
    content = be("h", 1) + record + b"".join(stored for _, stored in channels)
    content += b"\0" * (len(content) % 2)
    return content


def document(info, large=False, document_blocks=b"", merged=None):
    version = 2 if large else 1
    header = b"8BPS" + be("H", version) + b"\0" * 6 + be("HIIHH", 3, HEIGHT, WIDTH, 8, 3)
    length = "Q" if large else "I"
    section = be(length, len(info)) + info + be("I", 0) + document_blocks
    if merged is None:
        merged = be("H", 0) + bytes([255]) * (3 * WIDTH * HEIGHT)
    return header + be("I", 0) + be("I", 0) + be(length, len(section)) + section + merged


def plain_channels(large=False, **rle):
    return [(cid, rle_channel(v, large, **rle)) for cid, v in LAYER_VALUES.items()]


def mask_with_parameters():
    """A user mask with a real (vector-combined) mask and its density and feather parameters."""
    mask = be("4i", 0, 0, 1, 2) + bytes([0, 0x10])  # 2 x 1; flag bit 4: parameters follow
    mask += bytes([0, 255]) + be("4i", 0, 0, 2, 1)  # real flags, background, 1 x 2
    mask += bytes([0x03, 128]) + be("d", 5.0)        # density and feather of the user mask
    channels = plain_channels() + [(-2, raw_channel(7, 2, 1)), (-3, raw_channel(9, 1, 2))]
    return layer_info(channels, False, mask=mask)


def cases():
    whole = document(layer_info(plain_channels(), False))
    return [
        ("PSB with 8B64 document blocks", document(
            layer_info(plain_channels(True), True), large=True,
            document_blocks=block(b"lnk3", b"", b"8B64", True) + block(b"lnkE", b"", b"8B64", True)), {}),
        ("PackBits rows with bytes to spare", document(layer_info(plain_channels(extra_in_rows=2, extra_after=3), False)), {}),
        ("mask with parameters", document(mask_with_parameters()), {}),
        ("merged image cut short", whole[:-5], {"warnings": True}),
        ("solid fill layer with pixels", document(layer_info(plain_channels(), False, blocks=solid_color_block())),
         {"kind": "raster"}),
    ]


def expected_layer():
    planes = [numpy.full((HEIGHT, WIDTH), LAYER_VALUES[c] / 255.0) for c in (0, 1, 2, -1)]
    return numpy.stack(planes, axis=-1)


# As root without a runtime directory, Qt warns on standard error; the tool must not pass that on.
QUIET_ENV = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}


def run(cli, *args):
    return subprocess.run([cli, *args], capture_output=True, env=QUIET_ENV)


def check(cli, folder, label, data, expect):
    source = os.path.join(folder, "source.psd")
    target = os.path.join(folder, "rewritten.psd")
    with open(source, "wb") as f:
        f.write(data)
    info = run(cli, "info", source)
    if info.returncode != 0 or info.stderr:
        return ["info failed (%d): %s" % (info.returncode, info.stderr.decode(errors="replace"))]
    parsed = json.loads(info.stdout)
    problems = []
    if bool(parsed.get("warnings")) != expect.get("warnings", False):
        problems.append("info warnings: %r" % parsed.get("warnings"))
    if parsed["layers"][0]["kind"] != expect.get("kind", "raster"):
        problems.append("info kind: %r" % parsed["layers"][0]["kind"])
    rewritten = run(cli, "rewrite", source, target)
    if rewritten.returncode != 0:
        return problems + ["rewrite failed: %s" % rewritten.stderr.decode(errors="replace")]
    try:
        layers = list(PSDImage.open(target).descendants())
        pixels = layers[0].numpy()
    except Exception as error:  # psd-tools raises assorted types
        return problems + ["psd-tools cannot read the rewrite: %s: %s" % (type(error).__name__, error)]
    if len(layers) != 1 or layers[0].name != "Layer":
        problems.append("layers read back: %r" % [layer.name for layer in layers])
    if pixels.shape != (HEIGHT, WIDTH, 4) or not numpy.allclose(pixels, expected_layer()):
        problems.append("layer pixels read back: %r" % pixels)
    rendered = run(cli, "render", source, "-o", os.path.join(folder, "render.png"))
    if rendered.returncode != 0 or rendered.stderr:
        problems.append("render (%d) wrote on standard error: %r" % (rendered.returncode, rendered.stderr))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cli = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for label, data, expect in cases():
            problems = check(cli, folder, label, data, expect)
            print("%s: %s" % (label, "; ".join(problems) if problems else "ok"))
            failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
