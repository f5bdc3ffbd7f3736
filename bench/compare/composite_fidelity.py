#!/usr/bin/python3
"""How many documents Tessaly renders as Photoshop composed them: every document with a stored
composite is rendered by tessaly-cli over white and compared with that composite, which is read by
psd-tools and converted to sRGB by LittleCMS (Pillow's ImageCms) through the document's embedded
profile, relative colorimetric with black-point compensation. A document matches when the mean
absolute error of R, G and B is at most 1.5 and 99 % of its pixels lie within 3 levels.

  composite_fidelity.py --cli build/cli/tessaly-cli FILE_OR_FOLDER... [--verbose]

Documents without a profile are taken as sRGB (RGB, grey) or as Ghostscript's default CMYK;
32-bit documents hold linear light and are encoded with the sRGB curve.
"""
import argparse
import io
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image, ImageCms
from psd_tools import PSDImage

DEFAULT_CMYK = Path("/usr/share/color/icc/ghostscript/default_cmyk.icc")
SRGB = ImageCms.createProfile("sRGB")
# Photoshop's defaults; Pillow names black-point compensation by its LittleCMS flag value.
INTENT = ImageCms.Intent.RELATIVE_COLORIMETRIC
BPC = 0x2000


def has_real_composite(psd):
    info = psd.image_resources.get_data(1057)
    return info is None or getattr(info, "has_composite", True)


def profile_of(psd):
    data = psd.image_resources.get_data(1039)
    return ImageCms.ImageCmsProfile(io.BytesIO(bytes(data))) if data else None


def convert(image, profile, mode):
    transform = ImageCms.buildTransform(profile, SRGB, mode, "RGB", INTENT, BPC)
    return np.asarray(ImageCms.applyTransform(image, transform), dtype=np.float64)


def srgb_encode(linear):
    v = np.clip(linear, 0.0, 1.0)
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(v, 1 / 2.4) - 0.055) * 255


def reference(psd):
    """The stored composite as sRGB floats 0..255, height x width x 3."""
    values = psd.numpy()
    mode = psd.color_mode.name if hasattr(psd.color_mode, "name") else str(psd.color_mode)
    if mode == "RGB" and values.shape[-1] > 3:
        # psd-tools takes the white matte off the colours of an RGB composite with transparency;
        # put back, they are what Photoshop stored, which is compared here.
        alpha = values[..., 3:4]
        values = np.where(alpha > 0, values[..., :3] * alpha + 1 - alpha, values[..., :3])
    profile = profile_of(psd)
    if psd.depth == 32:
        colours = values[..., :1] if mode == "GRAYSCALE" else values[..., :3]
        return np.broadcast_to(srgb_encode(colours), colours.shape[:2] + (3,))
    as_bytes = np.round(values * 255).astype(np.uint8)
    if mode == "RGB":
        rgb = Image.fromarray(as_bytes[..., :3], "RGB")
        return convert(rgb, profile, "RGB") if profile else np.asarray(rgb, dtype=np.float64)
    if mode == "GRAYSCALE":
        grey = Image.fromarray(as_bytes[..., 0], "L")
        if profile:
            return convert(grey, profile, "L")
        return np.repeat(np.asarray(grey, dtype=np.float64)[..., None], 3, axis=2)
    if mode == "CMYK":
        # The file keeps CMYK inverted (255 is no ink); Pillow counts ink.
        cmyk = Image.fromarray(255 - as_bytes[..., :4], "CMYK")
        return convert(cmyk, profile or ImageCms.getOpenProfile(str(DEFAULT_CMYK)), "CMYK")
    if mode == "LAB":
        # Pillow's Lab arrays hold a and b as signed bytes; the file offsets them by 128.
        lab = as_bytes[..., :3].astype(np.int16)
        lab[..., 1:] = (lab[..., 1:] - 128) & 0xFF
        image = Image.fromarray(lab.astype(np.uint8), "LAB")
        return convert(image, ImageCms.createProfile("LAB"), "LAB")
    image = psd.topil().convert("RGB")
    return np.asarray(image, dtype=np.float64)


def render(cli, path, out):
    result = subprocess.run([cli, "render", str(path), "-o", str(out), "--background", "white"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip())
    return np.asarray(Image.open(out).convert("RGB"), dtype=np.float64)


def measure(cli, path, folder):
    psd = PSDImage.open(path)
    if not has_real_composite(psd):
        return None, "no stored composite"
    theirs = reference(psd)
    ours = render(cli, path, Path(folder) / "out.png")
    if ours.shape != theirs.shape:
        return None, f"size {ours.shape} against {theirs.shape}"
    difference = np.abs(ours - theirs)
    return (difference.mean(), (difference.max(axis=2) <= 3).mean()), ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    files = []
    for p in map(Path, args.paths):
        files += sorted(p.glob("*.ps[db]")) if p.is_dir() else [p]
    counted = matching = 0
    with tempfile.TemporaryDirectory() as folder:
        for path in files:
            try:
                figures, why = measure(args.cli, path, folder)
            except Exception as error:  # a document that does not load or render counts as a miss
                figures, why = (float("inf"), 0.0), f"failed: {error}"
            if figures is None:
                print(f"{path.name:36s} {'-':>8s} {'-':>8s}  {why}")
                continue
            counted += 1
            mean, within = figures
            ok = mean <= 1.5 and within >= 0.99
            matching += ok
            if args.verbose or not ok:
                print(f"{path.name:36s} {mean:8.3f} {within * 100:7.2f}%  {'' if ok else 'MISS ' + why}")
    print(f"{matching} of {counted} documents match their stored composite")
    return 0


if __name__ == "__main__":
    sys.exit(main())
