#!/usr/bin/env python3
"""check-formats.py FAKE_SCAN: the terminal command's CSV read by Python's csv
module and its JSON lines by its json module, on the fake network of
CliFakeNetwork.h; both must give the same hosts, fields and lists, and the
TSV must agree with them."""
import csv
import io
import json
import subprocess
import sys

scan = sys.argv[1]

EXPECTED = [
    ["10.0.0.1", "00-11-22-00-00-01", "passerelle.test", "Acme Networks, Inc.", [], []],
    ["10.0.0.7", "D8-BB-C1-00-00-07", 'imprimante, "salle" 2', 'Gemalto "Document Readers"', [], []],
    ["10.0.0.9", "02-00-00-00-00-09", "", "Adresse administrée localement (souvent aléatoire)", [], []],
    ["10.0.0.20", "AC-12-35-00-00-20", "café.test", 'ООО "РОНЕКС"', [], ["10.0.0.21"]],
    ["10.0.0.21", "AC-12-35-00-00-20", "ligne1\nligne2\tfin", 'ООО "РОНЕКС"', [], ["10.0.0.20"]],
    ["10.0.0.30", "00-0C-29-00-00-30", "double.test", "", ["00-1B-21-00-00-30"], []],
]


def run(*args):
    done = subprocess.run([scan, *args], capture_output=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{scan} {' '.join(args)} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")  # strict: the output is valid UTF-8


def check(form, got, want):
    if got != want:
        print(f"{form}: got\n  {got!r}\nwanted\n  {want!r}", file=sys.stderr)
        sys.exit(1)


# CSV: RFC 4180 (CRLF line ends, quoted fields, doubled quotes), a header line.
text = run("-f", "csv", "10.0.0.0/24")
reader = csv.reader(io.StringIO(text, newline=""), strict=True)
rows = list(reader)
check("csv header", rows[0], ["address", "mac", "name", "maker", "conflicts", "same_mac"])
check("csv line ends", text.count("\r\n"), len(rows))  # .21's name holds a bare "\n", quoted
got = [r[:4] + [r[4].split() if r[4] else [], r[5].split() if r[5] else []] for r in rows[1:]]
check("csv rows", got, EXPECTED)

# JSON: one object per line.
lines = run("-f", "json", "10.0.0.0/24").splitlines()
objects = [json.loads(line) for line in lines]
got = [[o["address"], o["mac"], o["name"] or "", o["maker"] or "", o["conflicts"], o["same_mac"]] for o in objects]
check("json rows", got, EXPECTED)
check("json keys", [list(o) for o in objects][0], ["address", "mac", "name", "maker", "conflicts", "same_mac"])

# --all: the silent addresses too, with null fields.
silent = [json.loads(line) for line in run("-f", "json", "--all", "10.0.0.0/28").splitlines()]
check("json --all addresses", [o["address"] for o in silent], [f"10.0.0.{i}" for i in range(1, 14)])
check("json --all silent", silent[1], {"address": "10.0.0.2", "mac": None, "name": None, "maker": None,
                                       "conflicts": [], "same_mac": []})

# TSV: the same fields, tabs and line breaks inside a field as spaces.
tsv = [line.split("\t") for line in run("-f", "tsv", "10.0.0.0/24").split("\n")[:-1]]
flat = lambda s: s.replace("\n", " ").replace("\t", " ")
want = [[e[0], e[1], flat(e[2]), e[3], ",".join(e[4]), ",".join(e[5])] for e in EXPECTED]
check("tsv rows", tsv, want)
print(f"csv, json and tsv agree on {len(EXPECTED)} hosts")
