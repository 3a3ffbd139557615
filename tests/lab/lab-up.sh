#!/usr/bin/env bash
# Builds the lab network (as root): a scanner namespace and, on two private
# Ethernet segments with it, the small /24 test lab and the large /20 bench
# lab, a DNS server for both, and the truth files under /run/vlab.
# Idempotent: whatever a previous (or half-finished) run left is removed first.
#
# Layout (see tests/lab/README.md):
#   vlab-hosts  small-lab hosts: one macvlan (bridge mode) per host on the
#               segment's lower veth "seg0"; the slow and the lossy host are
#               NOARP macvlans answered by vlab-arpd (the kernel has no netem)
#   vlab-big    large-lab hosts on the lower veth "seg1"
#   vlab-dns    dnsmasq on 192.168.0.254 (its own macvlan on seg0)
#   vlab-scan   the scanner: vlab0 (macvlan on seg0), vlab1 (macvlan on seg1)
# No interface of any lab namespace is linked to the root namespace, and no
# lab namespace forwards: the lab cannot reach the machine's real network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lab-hosts.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "lab-up.sh: run as root: the lab is made of network namespaces" >&2
  exit 1
fi
for tool in ip dnsmasq cc; do
  command -v "$tool" >/dev/null || { echo "lab-up.sh: '$tool' is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

"$here/lab-down.sh" >/dev/null 2>&1 || true

RUN=/run/vlab
mkdir -p "$RUN"
chmod 755 "$RUN"
trap 'echo "lab-up.sh: failed; tearing the half-built lab down" >&2; "$here/lab-down.sh" >/dev/null 2>&1 || true' ERR

cc -O2 -Wall -Wextra -o "$RUN/vlab-arpd" "$here/responder/vlab-arpd.c"

# colon, nsx, nset: shared with the optional stages.
. "$here/lab-stage.sh"

# Namespaces: no IPv6 (no DAD or router solicitation noise on the segments),
# hosts answer ARP only for their own interface's address, no reverse-path
# filter (every host interface has a route to the same prefix).
for ns in vlab-scan vlab-hosts vlab-big vlab-dns; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  nset "$ns" net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  nset "$ns" net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
  nset "$ns" net.ipv4.ip_forward=0
done
for ns in vlab-hosts vlab-big vlab-dns; do
  nset "$ns" net.ipv4.conf.all.arp_ignore=1 net.ipv4.conf.all.arp_announce=2
done

# One segment = a veth pair whose two ends stay in the hosts namespace (the
# pair gives the macvlans a carrier; frames that reach it go nowhere).
make_segment() { # ns lower
  ip -n "$1" link add name "$2" type veth peer name "$2p"
  ip -n "$1" link set "$2" arp off up
  ip -n "$1" link set "$2p" arp off up
}
make_segment vlab-hosts seg0
make_segment vlab-big seg1

# Scanner interfaces: made on the segment, then moved into vlab-scan.
ip -n vlab-hosts link add link seg0 name vlab0 address "$(colon "$SMALL_SCANNER_MAC")" type macvlan mode bridge
ip -n vlab-hosts link set vlab0 netns vlab-scan
ip -n vlab-big link add link seg1 name vlab1 address "$(colon "$LARGE_SCANNER_MAC")" type macvlan mode bridge
ip -n vlab-big link set vlab1 netns vlab-scan
for dev in vlab0 vlab1; do nset vlab-scan "net.ipv6.conf.$dev.disable_ipv6=1"; done
ip -n vlab-scan addr add 192.168.0.200/24 dev vlab0
ip -n vlab-scan addr add 10.77.15.250/20 dev vlab1
ip -n vlab-scan link set vlab0 up
ip -n vlab-scan link set vlab1 up
# A default route through a lab host, so that any outside address is off-link
# (and would go nowhere: no lab namespace forwards).
ip -n vlab-scan route add default via 192.168.0.1 dev vlab0

# DNS server's interface.
ip -n vlab-hosts link add link seg0 name dns0 address "$(colon "$SMALL_DNS_MAC")" type macvlan mode bridge
ip -n vlab-hosts link set dns0 netns vlab-dns
ip -n vlab-dns addr add 192.168.0.254/24 dev dns0
ip -n vlab-dns link set dns0 up

# Truth files.
small_truth >"$RUN/truth-small.tsv"
large_truth >"$RUN/truth-large.tsv"

# Hosts, created in one batch per namespace. Host interfaces are named after
# their address: h<last octet> (small lab), b<host number> (large lab).
{
  proxy_made=
  while IFS=$'\t' read -r ip mac _ role; do
    if [ "$role" = proxy ]; then # one interface holds every address of the proxy
      if [ -z "$proxy_made" ]; then
        echo "link add link seg0 name hproxy address $(colon "$mac") type macvlan mode bridge"
        proxy_made=1
      fi
      echo "address add $ip/24 dev hproxy"
      continue
    fi
    case $role in host | slow | lossy | conflict) ;; *) continue ;; esac
    dev=h${ip##*.}
    echo "link add link seg0 name $dev address $(colon "$mac") type macvlan mode bridge"
    if [ "$role" = host ] || [ "$role" = conflict ]; then
      echo "address add $ip/24 dev $dev"
      echo "link set $dev up"
    else
      echo "link set $dev arp off up"
    fi
  done <"$RUN/truth-small.tsv"
  [ -z "$proxy_made" ] || echo "link set hproxy up"
  # The conflict's second claimant: a NOARP macvlan answered by vlab-arpd.
  echo "link add link seg0 name c${CONFLICT_IP##*.} address $(colon "$CONFLICT_OTHER_MAC") type macvlan mode bridge"
  echo "link set c${CONFLICT_IP##*.} arp off up"
} >"$RUN/hosts-small.batch"
ip -n vlab-hosts -batch "$RUN/hosts-small.batch"

{
  while IFS=$'\t' read -r ip mac _ role; do
    [ "$role" = host ] || continue
    IFS=. read -r _ _ c d <<<"$ip"
    dev=b$((c * 256 + d))
    echo "link add link seg1 name $dev address $(colon "$mac") type macvlan mode bridge"
    echo "address add $ip/20 dev $dev"
    echo "link set $dev up"
  done <"$RUN/truth-large.tsv"
} >"$RUN/hosts-large.batch"
ip -n vlab-big -batch "$RUN/hosts-large.batch"

# The slow host answers every ARP request 300 ms late; the lossy one drops
# about one request in ten (fixed seed: the same pattern on every run).
start_responder() { # ip mac delay loss seed [device]
  local dev=${6:-h${1##*.}}
  nohup setsid ip netns exec vlab-hosts "$RUN/vlab-arpd" "$dev" "$1" "$2" "$3" "$4" "$5" \
    </dev/null >>"$RUN/arpd-$dev.log" 2>&1 &
  echo $! >"$RUN/arpd-$dev.pid"
}
while IFS=$'\t' read -r ip mac _ role; do
  case $role in
    slow) start_responder "$ip" "$mac" 300 0 1 ;;
    lossy) start_responder "$ip" "$mac" 0 10 20261215 ;;
  esac
done <"$RUN/truth-small.tsv"
start_responder "$CONFLICT_IP" "$CONFLICT_OTHER_MAC" 150 0 1 "c${CONFLICT_IP##*.}"

# DNS: PTR answers for every named address, NXDOMAIN for the rest of the
# lab's zones, nothing forwarded anywhere.
cat "$RUN/truth-small.tsv" "$RUN/truth-large.tsv" | awk -F'\t' '$3 != "-" { print $1 "\t" $3 }' >"$RUN/dns-hosts"
chmod 644 "$RUN/dns-hosts"
# The stages add their names in dns-extra/ (read again on SIGHUP).
mkdir -p "$RUN/dns-extra"
nsx vlab-dns dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
  --addn-hosts="$RUN/dns-hosts" --addn-hosts="$RUN/dns-extra" \
  --local=/0.168.192.in-addr.arpa/ --local=/77.10.in-addr.arpa/ --local=/$LAB_DOMAIN/ \
  --local=/79.10.in-addr.arpa/ --local=/81.10.in-addr.arpa/ \
  --listen-address=192.168.0.254 --bind-interfaces --port=53 \
  --user=nobody --group=nogroup \
  --pid-file="$RUN/dnsmasq.pid" --log-facility="$RUN/dnsmasq.log"

# The scanner's resolver: only the lab's DNS server, fast failures (a query
# lost on a loaded machine is asked once more, as glibc's defaults would), and
# a hosts file that never answers for a lab address.
mkdir -p /etc/netns/vlab-scan
printf 'nameserver 192.168.0.254\noptions timeout:1 attempts:2\n' >/etc/netns/vlab-scan/resolv.conf
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >/etc/netns/vlab-scan/hosts

cat >"$RUN/lab.env" <<ENV
VLAB_NS=vlab-scan
SMALL_NET=192.168.0.0
SMALL_MASK=255.255.255.0
SCANNER_IP=192.168.0.200
SCANNER_MAC=$SMALL_SCANNER_MAC
SCANNER_IF=vlab0
LARGE_NET=10.77.0.0
LARGE_MASK=255.255.240.0
LARGE_SCANNER_IP=10.77.15.250
LARGE_SCANNER_MAC=$LARGE_SCANNER_MAC
LARGE_SCANNER_IF=vlab1
DNS_IP=192.168.0.254
OFFLINK_IP=203.0.113.7
SLOW_IP=$SLOW_IP
LOSSY_IP=$LOSSY_IP
CONFLICT_IP=$CONFLICT_IP
CONFLICT_MAC=$CONFLICT_MAC
CONFLICT_OTHER_MAC=$CONFLICT_OTHER_MAC
PROXY_IPS=${PROXY_IPS// /,}
PROXY_MAC=$PROXY_MAC
ENV

# Wait for the daemons, so the lab is usable as soon as this script returns.
for _ in $(seq 50); do
  [ -s "$RUN/dnsmasq.pid" ] && break
  sleep 0.1
done
for pidfile in "$RUN"/dnsmasq.pid "$RUN"/arpd-*.pid; do
  kill -0 "$(cat "$pidfile")" 2>/dev/null || { echo "lab-up.sh: $(basename "$pidfile" .pid) did not start" >&2; false; }
done
# Optional stages, each on a segment of its own (VLAB_STAGES, default both):
# the faulty network (lab-faults.sh) and the name responders (lab-names.sh).
for stage in ${VLAB_STAGES-faults names}; do
  "$here/lab-$stage.sh" up
done
trap - ERR

count() { awk -F'\t' -v r="$2" '$4 == r' "$RUN/$1" | wc -l; }
named() { awk -F'\t' '$4 == "host" && $3 != "-"' "$RUN/$1" | wc -l; }
echo "lab up: small 192.168.0.0/24 ($(count truth-small.tsv host) hosts, $(named truth-small.tsv) named, 1 slow, 1 lossy," \
  "$CONFLICT_IP claimed twice, $PROXY_IPS on one MAC)," \
  "large 10.77.0.0/20 ($(count truth-large.tsv host) hosts, $(named truth-large.tsv) named); scanner namespace vlab-scan"
