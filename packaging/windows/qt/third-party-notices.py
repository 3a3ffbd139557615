#!/usr/bin/env python3
"""Prints the notices of the third-party code that Qt builds into vireloc.exe.

Usage: third-party-notices.py SRC > packaging/windows/Qt-third-party.txt
SRC is the qt6-base source that the Windows Qt was built from (apt-get source
qt6-base, as scripts/build-qt-windows.sh fetches it). Each part's name,
copyright and licence come from its qt_attribution.json, followed by the
whole text of its licence files from that source. The parts listed are those
compiled into the modules and plugins the program links (Core, Gui, Widgets,
the windows platform and the windowsvista style) under the options of
configure.sh: bundled zlib, PCRE2, libpng and HarfBuzz, no FreeType library
(only its rasterizer inside Gui), no OpenGL, Vulkan or network, and nothing
that Qt uses only on other platforms (macOS, ARM NEON, X11, Android, wasm).
"""
import json
import os
import sys

# (folder of qt_attribution.json, attribution Id), in the order printed.
PARTS = [
    ("src/3rdparty/zlib", "zlib"),
    ("src/3rdparty/pcre2", "pcre2"),
    ("src/3rdparty/pcre2", "pcre2-sljit"),
    ("src/3rdparty/double-conversion", "doubleconversion"),
    ("src/3rdparty/tinycbor", "tinycbor"),
    ("src/3rdparty/easing", "easing"),
    ("src/3rdparty/md4", "md4"),
    ("src/3rdparty/md5", "md5"),
    ("src/3rdparty/sha1", "sha1"),
    ("src/3rdparty/rfc6234", "rfc6234"),
    ("src/3rdparty/sha3", "sha3_endian"),
    ("src/3rdparty/sha3", "sha3_keccak"),
    ("src/3rdparty/blake2", "blake2"),
    ("src/corelib/tools", "siphash"),
    ("src/corelib/text", "unicode-character-database"),
    ("src/corelib/text", "unicode-cldr"),
    ("src/3rdparty/harfbuzz-ng", "harfbuzz-ng"),
    ("src/3rdparty/libpng", "libpng"),
    ("src/3rdparty/md4c", "md4c"),
    ("src/3rdparty/icc", "icc-sRGB-color-profile"),
    ("src/gui/painting", "grayraster"),
    ("src/gui/painting", "smooth-scaling-algorithm"),
    ("src/gui/painting", "xserverhelper"),
    ("src/gui/text", "aglfn"),
]


def attributions(folder):
    with open(os.path.join(folder, "qt_attribution.json"), encoding="utf-8") as f:
        data = json.loads(f.read(), strict=False)  # some hold raw line breaks
    return data if isinstance(data, list) else [data]


def main():
    src = sys.argv[1]
    with open(os.path.join(src, "debian", "changelog"), encoding="utf-8") as f:
        version = f.readline().split("(")[1].split(")")[0]  # qt6-base (6.4.2+dfsg-10) ...
    out = sys.stdout
    out.write("Third-party code in Qt, as built into vireloc.exe\n")
    out.write("=================================================\n\n")
    out.write("Qt (QtCore, QtGui, QtWidgets 6.4.2, see Qt.txt) carries the code below,\n"
              "compiled into vireloc.exe with it. Each notice is taken from Qt's source\n"
              f"that was built: Debian's qt6-base source package ({version}).\n")
    for folder, wanted in PARTS:
        entry = next(e for e in attributions(os.path.join(src, folder)) if e.get("Id") == wanted)
        out.write("\n\n" + "=" * 78 + "\n")
        out.write(f"{entry['Name']}\n")
        out.write(f"In Qt's source: {folder}/"
                  + (f" ({entry['Files']})" if entry.get("Files") else "") + "\n")
        if entry.get("Version"):
            out.write(f"Version: {entry['Version']}\n")
        out.write(f"Used: {' '.join(entry.get('QtUsage', '').split())}\n")
        out.write(f"Licence: {entry.get('License', '')}\n")
        out.write("Copyright:\n")
        for line in entry.get("Copyright", "").strip().splitlines():
            out.write(f"  {line.strip()}\n")
        files = entry.get("LicenseFile") or ""
        for name in files.split():
            if name == "None":
                continue
            out.write("-" * 78 + "\n")
            with open(os.path.join(src, folder, name), encoding="utf-8", errors="replace") as f:
                out.write(f.read().rstrip() + "\n")


if __name__ == "__main__":
    main()
