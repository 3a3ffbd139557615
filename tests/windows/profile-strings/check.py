#!/usr/bin/env python3
"""check.py: the table of IniRead.ReadsAndMergesAsTheProfileFunctions
(tests/common/IniTextTest.cpp) held against Windows' profile functions as
Wine's kernel32 gives them: each case's bytes are written to a file and read
back with GetPrivateProfileStringA by probe.c, built with MinGW-w64 and run
under Wine in a prefix of its own, inside a network namespace with nothing
but loopback (unshare -n: root, or unprivileged user namespaces). Prints each
case that differs and exits 1 if any; the unit tests themselves hold the data
and need no Wine."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TEST = os.path.join(HERE, "..", "..", "common", "IniTextTest.cpp")
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "f": "\f", "v": "\v", '"': '"', "\\": "\\", "'": "'"}


def c_string(text):
    """The bytes of adjacent C string literals ("a" "b"), or None for std::nullopt."""
    if text.strip() == "std::nullopt":
        return None
    out = bytearray()
    for piece in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        i = 0
        while i < len(piece):
            c = piece[i]
            if c != "\\":
                out += c.encode("utf-8")
                i += 1
            elif piece[i + 1] == "x":
                digits = re.match(r"[0-9A-Fa-f]+", piece[i + 2:]).group(0)
                out.append(int(digits, 16))
                i += 2 + len(digits)
            else:
                out += ESCAPES[piece[i + 1]].encode()
                i += 2
    return bytes(out)


def cases():
    source = open(TEST, encoding="utf-8").read()
    body = source[source.index("ReadsAndMergesAsTheProfileFunctions"):]
    body = body[body.index("} Cases[] = {"):body.index("  };")]
    literal = r'(std::nullopt|(?:"(?:[^"\\]|\\.)*"\s*)+)'
    row = re.compile(r'\{"(\w+)",\s*' + literal + r",\s*" + literal + r",\s*" + literal + r"\}")
    return [(m.group(1), c_string(m.group(2)), c_string(m.group(3)), c_string(m.group(4)))
            for m in row.finditer(body)]


def main():
    table = cases()
    if not table:
        sys.exit("check.py: no cases found in " + TEST)
    with tempfile.TemporaryDirectory(prefix="vireloc-profile-") as folder:
        probe = os.path.join(folder, "probe.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", probe, os.path.join(HERE, "probe.c")], check=True)
        names = []
        for name, data, _, _ in table:
            with open(os.path.join(folder, name + ".ini"), "wb") as f:
                f.write(data)
            names.append("Z:" + os.path.join(folder, name + ".ini").replace("/", "\\"))
        env = dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d")
        env.pop("DISPLAY", None)
        namespace = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
        wine = os.environ.get("WINE", "/usr/lib/wine/wine64")
        done = subprocess.run(namespace + [wine, probe] + names, env=env, capture_output=True, check=True)
        subprocess.run(namespace + [os.path.join(os.path.dirname(wine), "wineserver"), "-k"], env=env, check=False)
    lines = done.stdout.decode("latin-1").replace("\r", "").split("\n")
    got = {}
    for line in lines:
        if line:
            path, *values = line.split(" ")
            got[path.rsplit("\\", 1)[-1][:-4]] = [None if v == "-" else bytes.fromhex(v[1:]) for v in values]
    differ = 0
    for name, _, want_m, want_n in table:
        if got.get(name) != [want_m, want_n]:
            print(f"{name}: Windows reads {got.get(name)}, the table says {[want_m, want_n]}")
            differ += 1
    print(f"profile functions: {len(table)} cases, {differ} differing from the table")
    sys.exit(1 if differ else 0)


main()
