#!/usr/bin/env python3
"""vireloc-scan beside nbtscan, `nmap -sU -p137,5353 --script
nbstat,dns-service-discovery` and avahi-resolve on the lab's name stage
(tests/lab/lab-names.sh, 10.81.0.0/24), as root with the lab up. Every round
runs each contender once, in turn; prints every run, then the medians:
seconds, hosts named, names equal to the truth's, and names given to hosts
the truth leaves unnamed (the silent, malformed, bad-byte and spoofing hosts).

    sudo bench/run-names-vs-peers.py [--runs N]

vireloc-scan runs twice: as built (names from DNS, then from the hosts
themselves, where the build has them) and with --dns-only where the build
has that option. avahi-resolve asks for every host that answers ARP (arp-scan
gives the list, untimed) through an avahi-daemon and a D-Bus system bus of its
own, started in a private /run inside the scanner namespace, bound to the
stage's interface, publishing nothing, and stopped at the end.

Environment: SCAN (the command, default build/cli/vireloc-scan).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCAN = os.environ.get("SCAN", os.path.join(ROOT, os.environ.get("VIRELOC_BUILD_DIR", "build"), "cli", "vireloc-scan"))
IN_LAB = [os.path.join(ROOT, "tests", "lab", "run-in-lab.sh")]

AVAHI_CONF = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces={iface}
enable-dbus=yes
disallow-other-stacks=yes
[wide-area]
enable-wide-area=no
[publish]
disable-publishing=yes
[reflector]
enable-reflector=no
"""

# Runs "$@" with a D-Bus system bus and an avahi-daemon of its own: a private
# /run (the bus's socket, the daemon's runtime folder), both ended on exit.
AVAHI_WRAP = r"""
set -e
conf=$1; shift
mount --bind "$(dirname "$conf")/run" /run
mkdir -p /run/dbus /run/avahi-daemon
chown avahi: /run/avahi-daemon
bus=$(dbus-daemon --system --fork --nopidfile --print-pid)
trap 'avahi-daemon -k 2>/dev/null; kill "$bus" 2>/dev/null; true' EXIT
avahi-daemon -D -f "$conf" --no-chroot --no-rlimits
for _ in $(seq 100); do avahi-daemon -c 2>/dev/null && break; sleep 0.05; done
sleep 1
echo "start=$(date +%s.%N)"
"$@"
echo "end=$(date +%s.%N)"
"""


def run_timed(command):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, encoding="utf-8", errors="replace")
    return time.monotonic() - start, done


def vireloc(net, mask, extra):
    seconds, done = run_timed(IN_LAB + [SCAN, "-f", "json", "-t", "16", *extra, net, mask])
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    return seconds, {o["address"]: o.get("name") or "" for o in map(json.loads, done.stdout.splitlines())}


def nbtscan(net):
    seconds, done = run_timed(IN_LAB + ["nbtscan", "-q", "-s", "\t", f"{net}/24"])
    names = {}
    for line in done.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", parts[0].strip()):
            if parts[1].strip() != "<unknown>":
                names[parts[0].strip()] = parts[1].strip()
    return seconds, names


def nmap_names(net, iface):
    command = ["nmap", "-sU", "-p137,5353", "--script", "nbstat,dns-service-discovery", "-n", "-e", iface, "-oN", "-",
               f"{net}/24"]
    seconds, done = run_timed(IN_LAB + command)
    names, current = {}, None
    for line in done.stdout.splitlines():
        m = re.match(r"Nmap scan report for (\S+)", line)
        if m:
            current = m.group(1)
        m = re.search(r"NetBIOS name: ([^,]+),", line)
        if m and current:
            names[current] = m.group(1).strip()
    return seconds, names


def avahi_resolve(addresses, iface, work):
    conf = os.path.join(work, "avahi-daemon.conf")
    with open(conf, "w") as f:
        f.write(AVAHI_CONF.format(iface=iface))
    os.makedirs(os.path.join(work, "run"), exist_ok=True)
    command = IN_LAB + ["unshare", "--mount", "--propagation", "private", "sh", "-c", AVAHI_WRAP, "wrap", conf,
                        "avahi-resolve", "-a", *addresses]
    _, done = run_timed(command)
    start = re.search(r"start=([0-9.]+)", done.stdout)
    end = re.search(r"end=([0-9.]+)", done.stdout)
    names = {}
    for line in done.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) == 2 and parts[0] in addresses:
            names[parts[0]] = parts[1]
    if not start or not end:
        raise RuntimeError("avahi-resolve did not run: " + done.stderr)
    return float(end.group(1)) - float(start.group(1)), names


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if subprocess.run(IN_LAB + ["true"]).returncode != 0 or not os.path.exists("/run/vlab/names.env"):
        sys.exit("the lab or its name stage is not up, or this is not root: sudo tests/lab/lab-up.sh")
    env = dict(line.rstrip("\n").split("=", 1) for line in open("/run/vlab/names.env") if "=" in line)
    net, mask, iface = env["NAMES_NET"], env["NAMES_MASK"], env["NAMES_SCANNER_IF"]
    truth = {}
    for line in open("/run/vlab/truth-names.tsv", encoding="utf-8"):
        address, _, name, role, _ = line.rstrip("\n").split("\t")
        if role != "scanner":
            truth[address] = "" if name == "-" else name
    help_text = subprocess.run([SCAN, "--help"], capture_output=True, text=True).stdout
    arp = subprocess.run(IN_LAB + ["arp-scan", "-I", iface, "-x", "-q", f"{net}/24"], capture_output=True, text=True)
    answering = sorted({line.split("\t")[0] for line in arp.stdout.splitlines() if line.split("\t")[0] in truth})

    contenders = [("vireloc-scan", lambda: vireloc(net, mask, []))]
    if "--dns-only" in help_text:
        contenders.append(("vireloc-scan --dns-only", lambda: vireloc(net, mask, ["--dns-only"])))
    contenders += [("nbtscan", lambda: nbtscan(net)),
                   ("nmap -sU -p137,5353 --script nbstat,dns-service-discovery", lambda: nmap_names(net, iface))]
    work = tempfile.mkdtemp(prefix="vireloc-names-bench.")
    contenders.append(("avahi-resolve -a (each answering host)", lambda: avahi_resolve(answering, iface, work)))
    results = {}
    for run in range(1, args.runs + 1):
        for name, call in contenders:
            seconds, names = call()
            named = {a: n for a, n in names.items() if a in truth and n}
            right = sum(1 for a, n in named.items() if n == truth[a])
            false = {a: n for a, n in named.items() if not truth[a]}
            results.setdefault(name, []).append((seconds, len(named), right, len(false)))
            shown = ", ".join(f"{a}={n!r}" for a, n in sorted(named.items()) if n != truth[a])
            print(f"run {run} {name:58} {seconds:7.2f} s  named {len(named)}  right {right}/"
                  f"{sum(1 for n in truth.values() if n)}  on unnamed hosts {len(false)}  other than the truth: {shown}", flush=True)
    print("\nmedians of", args.runs, "runs;", sum(1 for n in truth.values() if n), "hosts have a name in the truth,",
          len(truth), "hosts in all")
    print("| contender | seconds | hosts named | names equal to the truth | names on hosts the truth leaves unnamed |")
    print("|---|---|---|---|---|")
    for name, rs in results.items():
        med = lambda i: statistics.median(r[i] for r in rs)
        print(f"| {name} | {med(0):.2f} | {med(1):g} | {med(2):g} | {med(3):g} |")


if __name__ == "__main__":
    main()
