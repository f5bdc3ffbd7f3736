#!/usr/bin/python3
"""Times psd-tools reading a document: PSDImage.open plus topil() of every layer."""
import sys
import time

from psd_tools import PSDImage

start = time.perf_counter()
psd = PSDImage.open(sys.argv[1])
layers = 0
for layer in psd.descendants():
    if layer.is_group():
        continue
    layer.topil()
    layers += 1
print(f"psd-tools: {layers} layers in {time.perf_counter() - start:.3f} s")
