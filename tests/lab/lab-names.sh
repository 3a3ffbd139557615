#!/usr/bin/env bash
# lab-names.sh up|down (as root, the main lab up): hosts that name themselves,
# on a segment of their own so that the main lab's truth and tests stay as
# they are.
#
#   10.81.0.0/24 on segment seg3 (namespace vlab-names), the scanner's vlab3 at
#   10.81.0.200. Every host is a namespace of its own (vlab-n<last octet>),
#   since each responder listens on its port for the whole namespace:
#   avahi-daemon (mDNS; no D-Bus, its own configuration and runtime folder),
#   Samba's nmbd (NetBIOS; its own smb.conf and folders), and vlab-named.py
#   for LLMNR (llmnrd answers A and AAAA queries only, never PTR) and for the
#   hostile hosts. The table of hosts is names_hosts below.
# Nothing leaves the lab: the daemons run only in these namespaces, bound to
# their lab interface, and multicast stays on seg3.
# Writes /run/vlab/truth-names.tsv: address, MAC, expected name ("-" for
# none), role, and the way the name comes (dns, mdns, llmnr, netbios, "-").
# Each host's nftables counts what the scanner sends it (table inet
# vlab_count: counters unicast, to UDP 137, 5353 and 5355, and multicast, any
# UDP datagram by broadcast or multicast).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lab-stage.sh"
DIR=$RUN/names
SCANNER_MAC=02-56-4C-FF-03-C8
NET=10.81.0

# octet, role, what runs there, expected name, its way. What runs: a list of
# avahi:NAME, nmbd:NAME, llmnr:NAME, drop (nftables drops the three ports'
# datagrams without a word), malformed, badbytes, spoof; "-" for nothing (the
# host's kernel answers ICMP port unreachable).
names_hosts() {
  cat <<'HOSTS'
10	mdns	avahi:imprimante-salon	imprimante-salon.local	mdns
11	mdns	avahi:écran-Δ	écran-Δ.local	mdns
20	netbios	nmbd:PC-BUREAU	PC-BUREAU	netbios
30	llmnr	llmnr:portable-llmnr	portable-llmnr	llmnr
40	twoways	avahi:station-mdns,nmbd:STATION-NB	station-mdns.local	mdns
41	twoways	llmnr:tablette-llmnr,nmbd:TABLETTE-NB	tablette-llmnr	llmnr
50	dnswins	avahi:nas-mdns	nas-dns.vireloc.test	dns
60	dropper	avahi:muet,nmbd:MUET,drop	-	-
70	malformed	malformed	-	-
71	badbytes	badbytes	-	-
72	spoofer	spoof	-	-
80	plain	-	-	-
HOSTS
}

host_mac() { printf '02-56-4C-03-00-%02X' "$1"; }

names_truth() {
  local o role runs name way
  while IFS=$'\t' read -r o role runs name way; do
    printf '%s.%s\t%s\t%s\t%s\t%s\n' "$NET" "$o" "$(host_mac "$o")" "$name" "$role" "$way"
  done < <(names_hosts)
  printf '%s.200\t%s\t-\tscanner\t-\n' "$NET" "$SCANNER_MAC"
}

namespaces() {
  local o
  echo vlab-names
  while IFS=$'\t' read -r o _; do echo "vlab-n$o"; done < <(names_hosts)
}

down() {
  ip -n vlab-scan link del vlab3 2>/dev/null || true
  if [ -f "$RUN/dns-extra/names" ]; then
    rm -f "$RUN/dns-extra/names"
    [ -f "$RUN/dnsmasq.pid" ] && kill -HUP "$(cat "$RUN/dnsmasq.pid")" 2>/dev/null || true
  fi
  mapfile -t nss < <(namespaces)
  stage_down "$DIR" "${nss[@]}"
  rm -f "$RUN/truth-names.tsv" "$RUN/names.env"
}

start_avahi() { # ns dev name folder
  local ns=$1 dev=$2 name=$3 d=$4
  mkdir -p "$d/run/avahi-daemon"
  chown avahi: "$d/run/avahi-daemon" 2>/dev/null || true
  cat >"$d/run/avahi-daemon.conf" <<CONF
[server]
host-name=$name
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$dev
enable-dbus=no
disallow-other-stacks=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
CONF
  # Its runtime folder is /run/avahi-daemon: a private /run for each host.
  stage_daemon "$DIR" "avahi-${ns#vlab-}" "$ns" unshare --mount --propagation private sh -c \
    'mount --bind "$1/run" /run && exec avahi-daemon -f /run/avahi-daemon.conf --no-chroot --no-rlimits' avahi "$d"
}

start_nmbd() { # ns dev name folder
  local ns=$1 dev=$2 name=$3 d=$4/samba
  mkdir -p "$d"
  cat >"$d/smb.conf" <<CONF
[global]
netbios name = $name
workgroup = VIRELOC
server role = standalone server
interfaces = $dev
bind interfaces only = yes
local master = no
preferred master = no
domain master = no
os level = 0
wins support = no
dns proxy = no
lock directory = $d
state directory = $d
cache directory = $d
private dir = $d
pid directory = $d
ncalrpc dir = $d/ncalrpc
log file = $d/log.%m
max log size = 0
CONF
  stage_daemon "$DIR" "nmbd-${ns#vlab-}" "$ns" nmbd --foreground --no-process-group --debug-stdout \
    --configfile="$d/smb.conf"
}

up() {
  stage_require lab-names.sh
  command -v avahi-daemon >/dev/null && command -v nmbd >/dev/null && command -v python3 >/dev/null ||
    { echo "lab-names.sh: avahi-daemon, nmbd or python3 is missing (scripts/install-deps.sh)" >&2; exit 1; }
  down
  trap 'echo "lab-names.sh: failed; removing the names stage" >&2; down >/dev/null 2>&1 || true' ERR
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  mapfile -t nss < <(namespaces)
  stage_ns "${nss[@]}"
  names_truth >"$RUN/truth-names.tsv"
  chmod 644 "$RUN/truth-names.tsv"

  ip -n vlab-names link add name seg3 type veth peer name seg3p
  ip -n vlab-names link set seg3 arp off up
  ip -n vlab-names link set seg3p arp off up
  ip -n vlab-names link add link seg3 name vlab3 address "$(colon "$SCANNER_MAC")" type macvlan mode bridge
  ip -n vlab-names link set vlab3 netns vlab-scan
  nset vlab-scan net.ipv6.conf.vlab3.disable_ipv6=1
  ip -n vlab-scan addr add "$NET.200/24" brd + dev vlab3
  ip -n vlab-scan link set vlab3 up

  local o role runs name way ns dev d run
  local -a late=()
  while IFS=$'\t' read -r o role runs name way; do
    ns=vlab-n$o dev=n$o d=$DIR/n$o
    mkdir -p "$d"
    ip -n vlab-names link add link seg3 name "$dev" address "$(colon "$(host_mac "$o")")" type macvlan mode bridge
    ip -n vlab-names link set "$dev" netns "$ns"
    ip -n "$ns" addr add "$NET.$o/24" brd + dev "$dev"
    ip -n "$ns" link set "$dev" up
    # What the scanner sends to this host, counted before anything drops it:
    # datagrams to the three ports by unicast, and any datagram it sends by
    # broadcast or multicast.
    nsx "$ns" nft -f - <<NFT
table inet vlab_count {
  counter unicast {}
  counter multicast {}
  chain in {
    type filter hook input priority -10; policy accept;
    ip saddr $NET.200 meta pkttype unicast udp dport { 137, 5353, 5355 } counter name unicast
    ip saddr $NET.200 meta pkttype != unicast meta l4proto udp counter name multicast
  }
}
NFT
    [ "$runs" = - ] && continue
    IFS=, read -ra parts <<<"$runs"
    for run in "${parts[@]}"; do
      case $run in
        avahi:*) start_avahi "$ns" "$dev" "${run#avahi:}" "$d" ;;
        nmbd:*) start_nmbd "$ns" "$dev" "${run#nmbd:}" "$d" ;;
        llmnr:*)
          stage_daemon "$DIR" "llmnr-n$o" "$ns" python3 "$here/names/vlab-named.py" llmnr "$NET.$o" "${run#llmnr:}" ;;
        drop)
          nsx "$ns" nft -f - <<NFT
table inet vlab_drop {
  chain in { type filter hook input priority 0; policy accept; udp dport { 137, 5353, 5355 } drop; }
}
NFT
          ;;
        # The spoofer starts last, once every avahi-daemon has settled its
        # names: an answer it gave to their probes would rename them.
        spoof) late+=("$o") ;;
        malformed | badbytes)
          stage_daemon "$DIR" "$run-n$o" "$ns" python3 "$here/names/vlab-named.py" "$run" "$NET.$o" - ;;
      esac
    done
  done < <(names_hosts)

  # The host whose PTR name must win over its own mDNS name.
  while IFS=$'\t' read -r o role _ name way; do
    [ "$way" = dns ] && printf '%s.%s\t%s\n' "$NET" "$o" "$name"
  done < <(names_hosts) >"$RUN/dns-extra/names"
  chmod 644 "$RUN/dns-extra/names"
  # The main DNS server reads dns-extra/ too (lab-up.sh); a HUP rereads it.
  kill -HUP "$(cat "$RUN/dnsmasq.pid")"

  # Wait for every avahi-daemon's names, then start the spoofer.
  local log ok
  for log in "$DIR"/avahi-*.log; do
    ok=
    for _ in $(seq 100); do
      if grep -q 'Server startup complete' "$log"; then ok=1; break; fi
      sleep 0.05
    done
    [ -n "$ok" ] || { echo "lab-names.sh: $(basename "$log" .log) did not settle its names" >&2; cat "$log" >&2; false; }
  done
  for o in "${late[@]}"; do
    stage_daemon "$DIR" "spoof-n$o" "vlab-n$o" python3 "$here/names/vlab-named.py" spoof "$NET.$o" usurpateur
  done
  sleep 0.3
  stage_wait_pids "$DIR"
  cat >"$RUN/names.env" <<ENV
NAMES_NET=$NET.0
NAMES_MASK=255.255.255.0
NAMES_SCANNER_IP=$NET.200
NAMES_SCANNER_MAC=$SCANNER_MAC
NAMES_SCANNER_IF=vlab3
ENV
  trap - ERR
  echo "names up: $NET.0/24 on vlab3 ($(grep -c . <(names_hosts)) hosts: mDNS, NetBIOS, LLMNR, two ways, a PTR name, a dropper," \
    "malformed, bad bytes, a spoofer, a plain host)"
}

case ${1:-} in
  up) up ;;
  down)
    [ "$(id -u)" -eq 0 ] || { echo "lab-names.sh: run as root" >&2; exit 1; }
    down
    echo "names down"
    ;;
  *)
    echo "usage: lab-names.sh up|down" >&2
    exit 2
    ;;
esac
