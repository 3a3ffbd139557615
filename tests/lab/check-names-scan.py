#!/usr/bin/env python3
"""check-names-scan.py VIRELOC_SCAN: scans the lab's name stage (lab-names.sh)
with vireloc-scan in JSON, inside the lab's scanner namespace, and checks each
host's name and the way it came against /run/vlab/truth-names.tsv: the hosts
named only by mDNS, LLMNR or NetBIOS have their name, the PTR name wins where
DNS and the host disagree, the silent, malformed, bad-byte and spoofing hosts
give no name and no row carries the spoofer's name. Then the same scan with
--dns-only names only the host with a PTR record. Each host's nftables
counters (table inet vlab_count) show what the first scan sent: at most 6
datagrams by unicast to each nameless host's three ports, nothing by broadcast
or multicast. Exits 77 when the stage is not up or the command has no name
sources; prints every difference and exits 1 if there is any."""
import json
import os
import subprocess
import sys

TRUTH = "/run/vlab/truth-names.tsv"
ENV = "/run/vlab/names.env"


def skip(why):
    print(f"check-names-scan.py: {why}; skipping", file=sys.stderr)
    sys.exit(77)


def counters(address):
    """(unicast, multicast) datagrams the host at address has counted from the scanner."""
    ns = "vlab-n" + address.rsplit(".", 1)[1]
    out = subprocess.run(["ip", "netns", "exec", ns, "nft", "-j", "list", "counters", "table", "inet", "vlab_count"],
                         check=True, capture_output=True, text=True).stdout
    found = {}
    for item in json.loads(out)["nftables"]:
        if "counter" in item:
            found[item["counter"]["name"]] = item["counter"]["packets"]
    return found.get("unicast", 0), found.get("multicast", 0)


def scan(command, net, mask, *options):
    run = subprocess.run([command, "-f", "json", "-t", "16", *options, net, mask], capture_output=True, text=True,
                         encoding="utf-8")
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        sys.exit(f"vireloc-scan exited {run.returncode}")
    return {o["address"]: o for o in map(json.loads, run.stdout.splitlines())}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    command = sys.argv[1]
    if not os.path.exists(TRUTH) or not os.path.exists(ENV):
        skip("the lab's name stage is not up (tests/lab/lab-names.sh up)")
    help_text = subprocess.run([command, "--help"], capture_output=True, text=True).stdout
    if "--dns-only" not in help_text:
        skip("this vireloc-scan asks DNS alone (no --dns-only)")
    env = dict(line.rstrip("\n").split("=", 1) for line in open(ENV) if "=" in line)
    truth = {}
    for line in open(TRUTH, encoding="utf-8"):
        address, mac, name, role, way = line.rstrip("\n").split("\t")
        truth[address] = {"mac": mac, "name": "" if name == "-" else name, "role": role,
                          "way": "" if way == "-" else way}

    before = {a: counters(a) for a, t in truth.items() if t["role"] != "scanner"}
    rows = scan(command, env["NAMES_NET"], env["NAMES_MASK"])
    after = {a: counters(a) for a in before}
    wrong = []
    for address, t in truth.items():
        row = rows.get(address)
        if row is None:
            wrong.append(f"{address} ({t['role']}): not found")
            continue
        got = (row.get("mac") or "", row.get("name") or "", row.get("name_source") or "")
        want = (t["mac"], t["name"], t["way"])
        if got != want:
            wrong.append(f"{address} ({t['role']}): got {got!r}, want {want!r}")
    for address, row in rows.items():
        if address not in truth:
            wrong.append(f"{address}: an extra row {row!r}")
        elif "usurpateur" in (row.get("name") or ""):
            wrong.append(f"{address}: named by the spoofer")
    for address, (unicast, multicast) in after.items():
        sent = unicast - before[address][0], multicast - before[address][1]
        if sent[1]:
            wrong.append(f"{address}: {sent[1]} datagram(s) by broadcast or multicast")
        if truth[address]["way"] != "dns":
            if sent[0] > 6:
                wrong.append(f"{address}: {sent[0]} datagrams to its name ports, more than 6")
        elif sent[0]:
            wrong.append(f"{address}: asked itself although DNS named it ({sent[0]} datagrams)")

    dns_rows = scan(command, env["NAMES_NET"], env["NAMES_MASK"], "--dns-only")
    for address, t in truth.items():
        want = (t["name"], "dns") if t["way"] == "dns" else ("", "")
        row = dns_rows.get(address, {})
        got = (row.get("name") or "", row.get("name_source") or "")
        if got != want:
            wrong.append(f"--dns-only {address} ({t['role']}): got {got!r}, want {want!r}")

    for line in wrong:
        print(line)
    print(f"{len(rows)} rows, {sum(1 for r in rows.values() if r.get('name'))} named, {len(wrong)} difference(s)")
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
