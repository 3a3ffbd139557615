#!/usr/bin/env python3
"""The scan driver beside `arp-scan --retry 3` and nmap on the lab's faulty
network (tests/lab/lab-faults.sh), as root with the lab up. Every round runs
each contender once on each scenario, in turn, so that the machine's noise
falls on all of them alike; prints every run, then the medians: seconds, hosts
found (with their truth MAC; nmap: reported up) and, where names are looked
up, names found.

    sudo bench/run-faults-vs-peers.py [--runs N] [--scenarios a,b,…] [--slow-peers]

Scenarios: loss (10.79.0.0/24, 45 hosts, 30 % loss each way), late
(10.79.1.0/24, 10 of 45 late by 900 ± 300 ms each way), alt (10.79.2.0/24, 2
of 12 ignore every other request), faults20 (the whole /20: the three above
among 4,000 silent addresses, hosts found counted per fault), alt20 (the
same /20 with the two alternating hosts as its only fault: while it runs, the
late answerers' and the lossy hosts' links are down), deaddns and
lossydns (the small lab's /24 with a name server that never answers or that
loses 30 % each way, through tests/lab/run-with-dns.sh; names looked up by
every contender). Default: loss,late,alt,faults20.

Contenders: the driver through the packet socket (raw, 64 threads on a /24,
512 on the /20) and, on late, also with --wait-late, through the packet
socket and the build tree's helper; `arp-scan --retry 3` (with --resolve on
the name scenarios, only with --slow-peers: it asks one name at a time,
minutes under a dead server), and on alt20 also arp-scan's defaults;
`nmap -sn -PR` (-n, or --system-dns on the name scenarios; on the /20 only
with --slow-peers: the late answerers' round trips make it wait minutes).

Environment: BENCH (driver, default build/bench/vireloc_scan_bench), HELPER
(default build/helper/vireloc-arp-helper).
"""
import argparse
import contextlib
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VIRELOC_BUILD_DIR", "build")
BENCH = os.environ.get("BENCH", os.path.join(ROOT, BUILD, "bench", "vireloc_scan_bench"))
HELPER = os.environ.get("HELPER", os.path.join(ROOT, BUILD, "helper", "vireloc-arp-helper"))
IN_LAB = [os.path.join(ROOT, "tests", "lab", "run-in-lab.sh")]
WITH_DNS = os.path.join(ROOT, "tests", "lab", "run-with-dns.sh")
MAC = re.compile(r"([0-9a-fA-F]{2}[:-]){5}[0-9a-fA-F]{2}")


def read_truth(path):
    out = {}
    for line in open(path, encoding="utf-8"):
        address, mac, name, role = line.rstrip("\n").split("\t")[:4]
        out[address] = {"mac": mac, "name": "" if name == "-" else name, "role": role}
    return out


def env_file(path):
    return dict(line.rstrip("\n").split("=", 1) for line in open(path) if "=" in line)


def in_net(address, net, bits):
    a = [int(x) for x in address.split(".")]
    n = [int(x) for x in net.split(".")]
    value = lambda o: (o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3]
    mask = (0xFFFFFFFF << (32 - bits)) & 0xFFFFFFFF
    return value(a) & mask == value(n) & mask


class Scenario:
    def __init__(self, name, net, bits, iface, truth, resolver=None, down=()):
        self.name, self.net, self.bits, self.iface, self.resolver = name, net, bits, iface, resolver
        self.down = down  # roles whose links are down while it runs
        self.truth = {a: t for a, t in truth.items() if in_net(a, net, bits)}
        self.hosts = {a: t for a, t in self.truth.items()
                      if t["mac"] != "-" and t["role"] not in ("scanner", "dns") + tuple(down)}
        self.named = {a: t for a, t in self.hosts.items() if t["name"]}

    @property
    def mask(self):
        m = (0xFFFFFFFF << (32 - self.bits)) & 0xFFFFFFFF
        return ".".join(str((m >> s) & 255) for s in (24, 16, 8, 0))

    def runner(self):
        return [WITH_DNS, self.resolver] if self.resolver else IN_LAB


def run_timed(command):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, encoding="utf-8", errors="replace")
    return time.monotonic() - start, done


def rows_of(text):
    """{address: (mac in capitals with dashes, name)} from lines that start with an address and a MAC."""
    out = {}
    for line in text.splitlines():
        parts = re.split(r"\t+", line.strip())
        if len(parts) >= 2 and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", parts[0]) and MAC.fullmatch(parts[1]):
            out.setdefault(parts[0], (parts[1].upper().replace(":", "-"), parts[2] if len(parts) > 2 else ""))
    return out


def driver(scenario, mechanism, wait_late=False):
    threads = "512" if scenario.bits < 24 else "64"
    extra = ["--arp", mechanism] + (["--helper", HELPER] if mechanism == "helper" else [])
    extra += ["--wait-late"] if wait_late else []
    seconds, done = run_timed(scenario.runner() + [BENCH, scenario.net, scenario.mask, threads, "--rows"] + extra)
    if done.returncode != 0:
        raise RuntimeError(f"driver failed: {done.stderr.strip()}")
    return seconds, rows_of(done.stdout)


def arp_scan(scenario, resolve, retry=3):
    command = ["arp-scan", "-I", scenario.iface, "-x"] + (["--retry", str(retry)] if retry else []) + \
        [f"{scenario.net}/{scenario.bits}"]
    seconds, done = run_timed(scenario.runner() + command + (["--resolve"] if resolve else []))
    if done.returncode != 0:
        raise RuntimeError(f"arp-scan failed: {done.stderr.strip()}")
    rows = {}
    for line in done.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and MAC.fullmatch(parts[1]):
            # --resolve prints "address (name)" in the first field.
            m = re.fullmatch(r"(\S+)(?: \((.*)\))?", parts[0])
            address, name = m.group(1), m.group(2) or ""
            rows.setdefault(address, (parts[1].upper().replace(":", "-"), name if name != address else ""))
    return seconds, rows


def nmap(scenario, resolve):
    command = ["nmap", "-sn", "-PR", "-e", scenario.iface, "--system-dns" if resolve else "-n", "-oG", "-",
               f"{scenario.net}/{scenario.bits}"]
    seconds, done = run_timed(scenario.runner() + command)
    if done.returncode != 0:
        raise RuntimeError(f"nmap failed: {done.stderr.strip()}")
    rows = {}
    for line in done.stdout.splitlines():
        m = re.match(r"Host: (\S+) \((.*?)\)\s+Status: Up", line)
        if m:
            rows[m.group(1)] = (None, m.group(2))
    return seconds, rows


# The fault stage's host links by role: (namespace, interface) as lab-faults.sh names them.
def fault_links(truth, role):
    for address, t in truth.items():
        if t["role"] != role:
            continue
        if role == "late":
            yield "vlab-flate", "l" + address.rsplit(".", 1)[1]
        elif role == "lossy":
            yield "vlab-floss", "f" + address[len("10.79."):].replace(".", "-")


@contextlib.contextmanager
def links_down(truth, roles):
    links = [link for role in roles for link in fault_links(truth, role)]
    try:
        for ns, dev in links:
            subprocess.run(["ip", "-n", ns, "link", "set", dev, "down"], check=True)
        yield
    finally:
        for ns, dev in links:
            subprocess.run(["ip", "-n", ns, "link", "set", dev, "up"], check=False)


def score(scenario, rows):
    """hosts found (right MAC, or up where no MAC is given), names found, and hosts found per role."""
    found = {a for a, t in scenario.hosts.items() if a in rows and rows[a][0] in (None, t["mac"])}
    names = sum(1 for a, t in scenario.named.items() if a in rows and rows[a][1] == t["name"])
    by_role = {}
    for a in found:
        by_role[scenario.hosts[a]["role"]] = by_role.get(scenario.hosts[a]["role"], 0) + 1
    return len(found), names, by_role


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scenarios", default="loss,late,alt,faults20")
    parser.add_argument("--slow-peers", action="store_true")
    args = parser.parse_args()
    if subprocess.run(IN_LAB + ["true"]).returncode != 0 or not os.path.exists("/run/vlab/faults.env"):
        sys.exit("the lab or its fault stage is not up, or this is not root: sudo tests/lab/lab-up.sh")
    faults = read_truth("/run/vlab/truth-faults.tsv")
    small = read_truth("/run/vlab/truth-small.tsv")
    lab = env_file("/run/vlab/lab.env")
    known = {
        "loss": Scenario("loss /24", "10.79.0.0", 24, "vlab2", faults),
        "late": Scenario("late /24", "10.79.1.0", 24, "vlab2", faults),
        "alt": Scenario("alt /24", "10.79.2.0", 24, "vlab2", faults),
        "faults20": Scenario("faults /20", "10.79.0.0", 20, "vlab2", faults),
        "alt20": Scenario("alt-only /20", "10.79.0.0", 20, "vlab2", faults, down=("late", "lossy")),
        "deaddns": Scenario("dead DNS /24", lab["SMALL_NET"], 24, lab["SCANNER_IF"], small, "dead"),
        "lossydns": Scenario("lossy DNS /24", lab["SMALL_NET"], 24, lab["SCANNER_IF"], small, "lossy"),
    }
    chosen = [known[s] for s in args.scenarios.split(",")]
    results = {}  # (scenario, contender) -> [(seconds, hosts, names, by_role)]
    for run in range(1, args.runs + 1):
        for sc in chosen:
            resolve = sc.resolver is not None
            contenders = [("vireloc raw", lambda sc=sc: driver(sc, "raw"))]
            if sc.name.startswith("late"):
                contenders.append(("vireloc raw --wait-late", lambda sc=sc: driver(sc, "raw", True)))
                contenders.append(("vireloc helper --wait-late", lambda sc=sc: driver(sc, "helper", True)))
            if sc.down:
                contenders.append(("arp-scan", lambda sc=sc: arp_scan(sc, False, retry=None)))
            if not resolve or args.slow_peers:
                contenders.append(("arp-scan --retry 3" + (" --resolve" if resolve else ""),
                                   lambda sc=sc: arp_scan(sc, resolve)))
            if sc.bits >= 24 or args.slow_peers:
                contenders.append(("nmap -sn -PR" + (" --system-dns" if resolve else ""),
                                   lambda sc=sc: nmap(sc, resolve)))
            for name, call in contenders:
                with links_down(faults, sc.down):
                    seconds, rows = call()
                hosts, names, by_role = score(sc, rows)
                results.setdefault((sc.name, name), []).append((seconds, hosts, names, by_role))
                roles = " ".join(f"{r}={n}" for r, n in sorted(by_role.items()))
                print(f"run {run} {sc.name:14} {name:34} {seconds:7.2f} s  hosts {hosts}/{len(sc.hosts)}"
                      + (f"  names {names}/{len(sc.named)}" if resolve else "") + f"  ({roles})", flush=True)
    print("\nmedians of", args.runs, "runs")
    print("| scenario | contender | seconds | hosts found | names found | per fault |")
    print("|---|---|---|---|---|---|")
    for sc in chosen:
        for (scenario, name), rs in results.items():
            if scenario != sc.name:
                continue
            med = lambda i: statistics.median(r[i] for r in rs)
            roles = {}
            for r in rs:
                for role, n in r[3].items():
                    roles.setdefault(role, []).append(n)
            per = ", ".join(f"{role} {statistics.median(v + [0] * (len(rs) - len(v))):g}"
                            for role, v in sorted(roles.items()))
            names = f"{med(2):g}/{len(sc.named)}" if sc.resolver else "-"
            print(f"| {scenario} | {name} | {med(0):.2f} | {med(1):g}/{len(sc.hosts)} | {names} | {per} |")


if __name__ == "__main__":
    main()
