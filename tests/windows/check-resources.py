#!/usr/bin/env python3
"""check-resources.py EXE...: each Windows program carries what Explorer and
Windows read from its resources: an icon, a version block naming the file
(OriginalFilename EXE's own name, the project's version) and a manifest that
runs it as the user who starts it on Windows 10 and later only. Reads the PE
file's resource tree; prints one line per program, exits 1 at the first lack."""
import pathlib
import re
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def resources(data):
    """{type id: [resource bytes]} of a PE32+ file's resource directory."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = pe + 24
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not PE32+")
    rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]  # data directory 2: resources
    if rva == 0:
        return {}
    table = []
    for i in range(sections):
        at = optional + optional_size + 40 * i
        size, address, _, raw = struct.unpack_from("<IIII", data, at + 8)
        table.append((address, max(size, 1), raw))

    def offset(address):
        for start, size, raw in table:
            if start <= address < start + size:
                return address - start + raw
        raise ValueError(f"RVA {address:#x} in no section")

    base = offset(rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    def leaves(target):
        if target & 0x80000000:
            for _, child in entries(target & 0x7FFFFFFF):
                yield from leaves(child)
        else:
            address, size = struct.unpack_from("<II", data, base + target)
            yield data[offset(address):offset(address) + size]

    found = {}
    for kind, target in entries(0):
        if not kind & 0x80000000:
            found.setdefault(kind, []).extend(leaves(target))
    return found


def version_strings(block):
    """The StringFileInfo pairs of a VS_VERSIONINFO block."""
    pairs = {}

    def walk(at, end):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                return
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if kind == 1 and value_length and key not in ("VS_VERSION_INFO",):
                text = block[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
                pairs[key] = text
            else:
                children = value_at + (value_length if kind == 0 else 2 * value_length)
                walk((children + 3) & ~3, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return pairs


def check(path):
    found = resources(pathlib.Path(path).read_bytes())
    name = pathlib.Path(path).name
    for kind, what in ((RT_ICON, "icon"), (RT_GROUP_ICON, "icon group"), (RT_VERSION, "version"),
                       (RT_MANIFEST, "manifest")):
        if not found.get(kind):
            return f"{name}: no {what} resource"
    version = version_strings(found[RT_VERSION][0])
    if version.get("OriginalFilename") != name:
        return f"{name}: version's OriginalFilename is {version.get('OriginalFilename')!r}"
    if not re.fullmatch(r"\d+\.\d+\.\d+", version.get("ProductVersion", "")):
        return f"{name}: version's ProductVersion is {version.get('ProductVersion')!r}"
    manifest = found[RT_MANIFEST][0].decode("utf-8")
    if 'level="asInvoker"' not in manifest:
        return f"{name}: the manifest does not run it as the user who starts it"
    systems = re.findall(r'supportedOS Id="([^"]+)"', manifest)
    if systems != [WINDOWS_10]:
        return f"{name}: the manifest claims {systems}, not Windows 10 and later only"
    print(f"check-resources.py: {name}: icon, version {version['ProductVersion']} ({version.get('FileDescription')}), "
          "manifest (as invoker, Windows 10 and later)")
    return None


def main():
    for path in sys.argv[1:]:
        error = check(path)
        if error:
            print(f"check-resources.py: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
