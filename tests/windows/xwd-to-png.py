#!/usr/bin/env python3
"""xwd-to-png.py IN.xwd OUT.png [X Y W H]: a TrueColor X window dump
(xwd) as a PNG, optionally cropped; Python's standard library only."""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
f = struct.unpack(">25I", data[:100])
header_size, width, height = f[0], f[4], f[5]
byte_order, bpp, bytes_per_line, ncolors = f[7], f[11], f[12], f[19]
masks = f[14:17]
step = bpp // 8  # Xvfb's depth 24 may come packed, 3 bytes a pixel
if step not in (3, 4):
    sys.exit("xwd-to-png.py: only 24 or 32 bits per pixel")
pixels = data[header_size + 12 * ncolors:]
x, y, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) > 3 else (0, 0, width, height)
shifts = [(m & -m).bit_length() - 1 for m in masks]
rows = []
for row in range(y, y + h):
    line = bytearray(b"\0")
    for col in range(x, x + w):
        at = row * bytes_per_line + step * col
        p = int.from_bytes(pixels[at:at + step], "little" if byte_order == 0 else "big")
        line += bytes(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))
    rows.append(bytes(line))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
