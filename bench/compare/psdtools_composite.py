#!/usr/bin/python3
"""Times psd-tools composing a document from its layers (not the stored merged image) to a PNG."""
import sys
import time

from psd_tools import PSDImage

start = time.perf_counter()
psd = PSDImage.open(sys.argv[1])
psd.composite(force=True).save(sys.argv[2])
print(f"psd-tools: composed in {time.perf_counter() - start:.3f} s")
