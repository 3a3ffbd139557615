#!/usr/bin/env python3
"""check-formats.py FAKE_SCAN: the terminal command's CSV read by Python's csv
module and its JSON lines by its json module, on the fake network of
CliFakeNetwork.h (whose names include one that is not UTF-8: every form reads
it as U+FFFD); both must give the same hosts, fields and lists, and the
TSV must agree with them."""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

scan = sys.argv[1]

EXPECTED = [
    ["10.0.0.1", "00-11-22-00-00-01", "passerelle.test", "Acme Networks, Inc.", [], [], "dns"],
    ["10.0.0.7", "D8-BB-C1-00-00-07", 'imprimante, "salle" 2', 'Gemalto "Document Readers"', [], [], "dns"],
    ["10.0.0.9", "02-00-00-00-00-09", "", "Adresse administrée localement (souvent aléatoire)", [], [], ""],
    ["10.0.0.20", "AC-12-35-00-00-20", "café.test", 'ООО "РОНЕКС"', [], ["10.0.0.21"], "dns"],
    ["10.0.0.21", "AC-12-35-00-00-20", "ligne1\nligne2\tfin", 'ООО "РОНЕКС"', [], ["10.0.0.20"], "dns"],
    ["10.0.0.30", "00-0C-29-00-00-30", "double\ufffd.test", "", ["00-1B-21-00-00-30"], [], "dns"],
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
check("csv header", rows[0], ["address", "mac", "name", "maker", "conflicts", "same_mac", "name_source"])
check("csv line ends", text.count("\r\n"), len(rows))  # .21's name holds a bare "\n", quoted
got = [r[:4] + [r[4].split() if r[4] else [], r[5].split() if r[5] else [], r[6]] for r in rows[1:]]
check("csv rows", got, EXPECTED)

# JSON: one object per line.
lines = run("-f", "json", "10.0.0.0/24").splitlines()
objects = [json.loads(line) for line in lines]
got = [[o["address"], o["mac"], o["name"] or "", o["maker"] or "", o["conflicts"], o["same_mac"], o["name_source"] or ""]
       for o in objects]
check("json rows", got, EXPECTED)
check("json keys", [list(o) for o in objects][0],
      ["address", "mac", "name", "maker", "conflicts", "same_mac", "name_source"])

# --all: the silent addresses too, with null fields.
silent = [json.loads(line) for line in run("-f", "json", "--all", "10.0.0.0/28").splitlines()]
check("json --all addresses", [o["address"] for o in silent], [f"10.0.0.{i}" for i in range(1, 15)])
check("json --all silent", silent[1], {"address": "10.0.0.2", "mac": None, "name": None, "maker": None,
                                       "conflicts": [], "same_mac": [], "name_source": None})

# TSV: the same fields, tabs and line breaks inside a field as spaces.
tsv = [line.split("\t") for line in run("-f", "tsv", "10.0.0.0/24").split("\n")[:-1]]
flat = lambda s: s.replace("\n", " ").replace("\t", " ")
want = [[e[0], e[1], flat(e[2]), e[3], ",".join(e[4]), ",".join(e[5]), e[6]] for e in EXPECTED]
check("tsv rows", tsv, want)

# --known: a MAC list (Latin-1, a small-letter key) marks each row; csv, json
# and tsv give the same known_name and new.
with tempfile.TemporaryDirectory() as folder:
    known = os.path.join(folder, "mac.ini")
    with open(known, "wb") as f:
        f.write("[mac]\r\n00-11-22-00-00-01=routeur, \"bureau\"\r\nd8-bb-c1-00-00-07=caf\xe9\r\n".encode("latin-1"))
    names = {"00-11-22-00-00-01": 'routeur, "bureau"', "D8-BB-C1-00-00-07": "café"}
    want = [[e[0], names.get(e[1]), e[1] not in names] for e in EXPECTED]
    table = list(csv.reader(io.StringIO(run("-f", "csv", "--known", known, "10.0.0.0/24"), newline=""), strict=True))
    check("csv --known header", table[0][7:], ["known_name", "new"])
    check("csv --known rows", [[r[0], r[7] or None, {"true": True, "false": False}[r[8]]] for r in table[1:]], want)
    objects = [json.loads(line) for line in run("-f", "json", "--known", known, "10.0.0.0/24").splitlines()]
    check("json --known rows", [[o["address"], o["known_name"], o["new"]] for o in objects], want)
    tsv = [line.split("\t") for line in run("--known", known, "10.0.0.0/24").split("\n")[:-1]]
    check("tsv --known rows", [[r[0], r[7] or None, r[8] == "true"] for r in tsv], want)
    news = [json.loads(line) for line in run("-f", "json", "--known", known, "--new", "10.0.0.0/24").splitlines()]
    check("json --new", [o["address"] for o in news], [w[0] for w in want if w[2]])
    check("csv --new with nothing new", run("-f", "csv", "--known", known, "--new", "10.0.0.0/29"), "")

print(f"csv, json and tsv agree on {len(EXPECTED)} hosts, with and without --known")
