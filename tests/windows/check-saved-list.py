#!/usr/bin/env python3
"""check-saved-list.py TRUTH FILE: the MAC list the window saved after a scan of
the small lab's /24, against the lab's truth: one [mac] section, each answering
address's MAC with its name for every address that has both, in ascending
address order (a MAC met again keeps its first line and takes the later
name), Latin-1, CRLF lines. Prints the differences and exits 1 if any."""
import ipaddress
import sys

truth_path, path = sys.argv[1:3]
entries = {}
rows = []
for line in open(truth_path):
    address, mac, name, role = line.rstrip("\n").split("\t")
    if mac != "-" and name != "-":
        rows.append((ipaddress.IPv4Address(address), mac, name))
for _, mac, name in sorted(rows):
    entries[mac] = name  # insertion order kept; a later name replaces the value
want = ("[mac]\r\n" + "".join(f"{m}={n}\r\n" for m, n in entries.items())).encode("latin-1")
got = open(path, "rb").read()
if got != want:
    w, g = want.decode("latin-1").split("\r\n"), got.decode("latin-1").split("\r\n")
    for line in sorted(set(w) ^ set(g)):
        print(("missing: " if line in w else "extra: ") + repr(line), file=sys.stderr)
    if set(w) == set(g):
        print("same lines in another order, or other line ends", file=sys.stderr)
    print(f"saved list: {len(g) - 2} entries, differs from the lab's truth ({len(w) - 2})")
    sys.exit(1)
print(f"saved list: {len(entries)} entries, 0 differences from the lab's truth")
