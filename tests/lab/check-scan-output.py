#!/usr/bin/env python3
"""check-scan-output.py TRUTH LAB_ENV FORM FILE [--no-maker] [--table]: vireloc-scan's output of the
small lab's /24 (or, with its truth, the large lab's /20) in FORM (table,
csv, tsv or json), read back with the csv and json modules (the table by its
header's columns), against the lab's truth:
exactly the answering addresses of the range in ascending order, each with its
MAC and name; the address conflict with the late claimant's MAC; the proxy's
addresses each naming the others; the conflict's maker when ieee-data is
installed (unless --no-maker: a build without the registries). --table: a
scan through a neighbour table, which keeps one MAC per address (the system
ignores the late claimant's reply), so the conflict's first MAC is checked and
no conflict is expected. Prints every difference and exits 1 if there is any."""
import csv
import io
import ipaddress
import json
import os
import sys

truth_path, env_path, form, path = sys.argv[1:5]
env = dict(line.rstrip("\n").split("=", 1) for line in open(env_path) if "=" in line)

want = {}
for line in open(truth_path):
    address, mac, name, role = line.rstrip("\n").split("\t")
    if mac != "-":
        want[address] = {"mac": mac, "name": "" if name == "-" else name}
by_mac = {}
for address, row in want.items():
    by_mac.setdefault(row["mac"], []).append(address)

text = open(path, encoding="utf-8").read()
rows = []
if form == "csv":
    table = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    assert table[0] == ["address", "mac", "name", "maker", "conflicts", "same_mac", "name_source"], table[0]
    for r in table[1:]:
        rows.append({"address": r[0], "mac": r[1], "name": r[2], "maker": r[3],
                     "conflicts": r[4].split(), "same_mac": r[5].split()})
elif form == "json":
    for line in text.splitlines():
        o = json.loads(line)
        rows.append({"address": o["address"], "mac": o["mac"] or "", "name": o["name"] or "",
                     "maker": o["maker"] or "", "conflicts": o["conflicts"], "same_mac": o["same_mac"]})
elif form == "tsv":
    for line in text.split("\n")[:-1]:
        r = line.split("\t")
        assert len(r) == 7, line
        rows.append({"address": r[0], "mac": r[1], "name": r[2], "maker": r[3],
                     "conflicts": [m for m in r[4].split(",") if m],
                     "same_mac": [a for a in r[5].split(",") if a]})
elif form == "table":
    lines = text.split("\n")[:-1]
    header = lines[0]
    starts = [0] + [header.index(h) for h in ("MAC", "Nom", "Fabricant", "Conflit d'adresse", "Répond aussi pour",
                                              "Source du nom")]
    for line in lines[1:]:
        cells = [line[a:b].strip() for a, b in zip(starts, starts[1:] + [len(line) + 1])]
        rows.append({"address": cells[0], "mac": cells[1], "name": cells[2], "maker": cells[3],
                     "conflicts": [m for m in cells[4].split(", ") if m],
                     "same_mac": [a for a in cells[5].split(", ") if a]})
else:
    sys.exit(f"unknown form {form}")

faults = []
order = [r["address"] for r in rows]
if order != sorted(order, key=ipaddress.IPv4Address):
    faults.append("rows not in ascending address order")
got = {r["address"]: r for r in rows}
for address in sorted(set(want) | set(got), key=ipaddress.IPv4Address):
    w, g = want.get(address), got.get(address)
    if g is None:
        faults.append(f"{address}: missing ({w['mac']})")
        continue
    if w is None:
        faults.append(f"{address}: extra {g['mac']} {g['name']}")
        continue
    if (g["mac"], g["name"]) != (w["mac"], w["name"]):
        faults.append(f"{address}: {g['mac']} '{g['name']}', expected {w['mac']} '{w['name']}'")
    others = sorted((a for a in by_mac[w["mac"]] if a != address), key=ipaddress.IPv4Address)
    if g["same_mac"] != others:
        faults.append(f"{address}: same MAC at {g['same_mac']}, expected {others}")
    late_seen = "--table" not in sys.argv[5:]
    expected_conflicts = [env["CONFLICT_OTHER_MAC"]] if address == env["CONFLICT_IP"] and late_seen else []
    if g["conflicts"] != expected_conflicts:
        faults.append(f"{address}: conflicts {g['conflicts']}, expected {expected_conflicts}")
check_maker = "--no-maker" not in sys.argv[5:]
if check_maker and os.path.exists("/usr/share/ieee-data/oui.csv") and env["CONFLICT_IP"] in want:
    maker = got.get(env["CONFLICT_IP"], {}).get("maker", "")
    if "vmware" not in maker.lower():
        faults.append(f"{env['CONFLICT_IP']}: maker '{maker}', expected VMware's")
for fault in faults:
    print(f"{form}: {fault}", file=sys.stderr)
print(f"{form}: {len(rows)} rows, {len(faults)} differences from the lab's truth")
sys.exit(1 if faults else 0)
