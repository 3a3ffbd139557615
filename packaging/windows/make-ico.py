#!/usr/bin/env python3
"""Packs the rendered PNG icons into packaging/windows/vireloc.ico (PNG-compressed
entries, which Windows reads since Vista). Run again after packaging/icons/render.sh."""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
sizes = [16, 24, 32, 48, 64, 256]
images = [(here.parent / "icons" / f"org.vireloc.Vireloc-{s}.png").read_bytes() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
(here / "vireloc.ico").write_bytes(header + entries + b"".join(images))
