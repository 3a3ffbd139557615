#!/usr/bin/env bash
# lab-faults.sh up|down (as root, the main lab up): the lab's faulty network,
# a segment of its own so that the main lab's truth and tests stay as they are.
#
#   10.79.0.0/20 on segment br2 (namespace vlab-fault), the scanner's vlab2 at
#   10.79.15.250; one /24 per fault, so a scan of that /24 meets one fault and
#   a scan of the /20 meets them all among 4,000 silent addresses:
#     10.79.0.0/24  45 lossy hosts (namespace vlab-floss): nftables drops 30 %
#                   of ARP each way
#     10.79.1.0/24  45 hosts (vlab-flate), 10 of them late: their link runs
#                   through vde_switch and wirefilter, 900 ± 300 ms each way
#     10.79.2.0/24  10 ordinary hosts and 2 that ignore every other ARP request
#                   (vlab-arpd "alt" on NOARP interfaces)
#   Name servers (in vlab-dns, reached from vlab-scan by a route via the lab's
#   DNS server): 10.98.0.53 serves the lab's names with 30 % loss each way,
#   10.98.0.54 never answers. run-with-dns.sh runs a command with one of them
#   as its resolver.
# Writes /run/vlab/truth-faults.tsv (the main truth's columns; roles host,
# lossy, late, alt, scanner) and /run/vlab/faults.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lab-stage.sh"
DIR=$RUN/faults
NAMESPACES=(vlab-fault vlab-floss vlab-flate)
SCANNER_MAC=02-56-4C-FF-02-FA
LATE_DELAY=900+300U
LOSS_PERCENT=30
DNS_LOSS_PERCENT=30
LOSSY_DNS_IP=10.98.0.53
DEAD_DNS_IP=10.98.0.54

# The truth: address, MAC, name (none), role.
faults_truth() {
  local k o
  for k in $(seq 0 44); do
    o=$((1 + 5 * k))
    printf '10.79.0.%d\t02-56-4C-02-00-%02X\t-\tlossy\n' "$o" "$o"
  done
  for k in $(seq 0 44); do
    o=$((1 + 5 * k))
    if [ $((k % 4)) -eq 1 ] && [ "$k" -lt 40 ]; then
      printf '10.79.1.%d\t02-56-4C-02-01-%02X\t-\tlate\n' "$o" "$o"
    else
      printf '10.79.1.%d\t02-56-4C-02-01-%02X\t-\thost\n' "$o" "$o"
    fi
  done
  for o in 1 11 21 31 41 51 55 61 71 81 91 155; do
    case $o in
      55 | 155) printf '10.79.2.%d\t02-56-4C-02-02-%02X\t-\talt\n' "$o" "$o" ;;
      *) printf '10.79.2.%d\t02-56-4C-02-02-%02X\t-\thost\n' "$o" "$o" ;;
    esac
  done
  printf '10.79.15.250\t%s\t-\tscanner\n' "$SCANNER_MAC"
}

down() {
  ip -n vlab-scan route del 10.98.0.0/24 2>/dev/null || true
  ip -n vlab-scan link del vlab2 2>/dev/null || true
  if ip netns list 2>/dev/null | grep -qw '^vlab-dns'; then
    if [ -f "$DIR/dns-lossy.pid" ]; then kill "$(cat "$DIR/dns-lossy.pid")" 2>/dev/null || true; fi
    ip netns exec vlab-dns nft delete table inet vlab_faults 2>/dev/null || true
    ip -n vlab-dns addr del "$LOSSY_DNS_IP/32" dev lo 2>/dev/null || true
    ip -n vlab-dns addr del "$DEAD_DNS_IP/32" dev lo 2>/dev/null || true
  fi
  stage_down "$DIR" "${NAMESPACES[@]}"
  rm -f "$RUN/truth-faults.tsv" "$RUN/faults.env"
}

up() {
  stage_require lab-faults.sh
  for tool in nft vde_switch wirefilter; do
    command -v "$tool" >/dev/null || { echo "lab-faults.sh: '$tool' is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
  down
  trap 'echo "lab-faults.sh: failed; removing the fault stage" >&2; down >/dev/null 2>&1 || true' ERR
  mkdir -p "$DIR"
  stage_ns "${NAMESPACES[@]}"
  faults_truth >"$RUN/truth-faults.tsv"

  # The segment: a bridge, since a late host's link must pass through a
  # user-space wire. The scanner's end is a veth pair; ordinary and alt hosts
  # are macvlans on one bridged veth, lossy hosts on another (moved with them
  # into vlab-floss, whose nftables drops their ARP).
  ip -n vlab-fault link add br2 type bridge stp_state 0 forward_delay 0 mcast_snooping 0
  ip -n vlab-fault link set br2 up
  ip -n vlab-fault link add vlab2 address "$(colon "$SCANNER_MAC")" type veth peer name vlab2p
  ip -n vlab-fault link set vlab2p master br2 up
  ip -n vlab-fault link set vlab2 netns vlab-scan
  nset vlab-scan net.ipv6.conf.vlab2.disable_ipv6=1
  ip -n vlab-scan addr add 10.79.15.250/20 dev vlab2
  ip -n vlab-scan link set vlab2 up
  for seg in fseg floss; do
    ip -n vlab-fault link add "$seg" type veth peer name "${seg}p"
    ip -n vlab-fault link set "${seg}p" master br2 up
    ip -n vlab-fault link set "$seg" arp off up
  done

  local ip mac role o dev
  {
    while IFS=$'\t' read -r ip mac _ role; do
      o=${ip#10.79.}
      dev=f${o/./-}
      case $role in
        host | alt) ;;
        *) continue ;;
      esac
      echo "link add link fseg name $dev address $(colon "$mac") type macvlan mode bridge"
      if [ "$role" = alt ]; then
        echo "link set $dev arp off up"
      else
        echo "address add $ip/20 dev $dev"
        echo "link set $dev up"
      fi
    done <"$RUN/truth-faults.tsv"
  } >"$DIR/hosts.batch"
  ip -n vlab-fault -batch "$DIR/hosts.batch"
  # Ordinary hosts of the late /24 also sit in vlab-fault (fseg); only the late
  # ones move to vlab-flate below. Lossy hosts: macvlans on floss, moved.
  : >"$DIR/lossy.batch"
  : >"$DIR/lossy-up.batch"
  while IFS=$'\t' read -r ip mac _ role; do
    [ "$role" = lossy ] || continue
    o=${ip#10.79.}
    dev=f${o/./-}
    printf 'link add link floss name %s address %s type macvlan mode bridge\nlink set %s netns vlab-floss\n' \
      "$dev" "$(colon "$mac")" "$dev" >>"$DIR/lossy.batch"
    printf 'address add %s/20 dev %s\nlink set %s up\n' "$ip" "$dev" "$dev" >>"$DIR/lossy-up.batch"
  done <"$RUN/truth-faults.tsv"
  ip -n vlab-fault -batch "$DIR/lossy.batch"
  ip -n vlab-floss -batch "$DIR/lossy-up.batch"
  # Loss each way: requests dropped on the way in, replies on the way out.
  nsx vlab-floss nft -f - <<NFT
table arp vlab_loss {
  chain in { type filter hook input priority 0; policy accept; numgen random mod 100 < $LOSS_PERCENT drop; }
  chain out { type filter hook output priority 0; policy accept; numgen random mod 100 < $LOSS_PERCENT drop; }
}
NFT

  # Late hosts: host veth (in vlab-flate) -- bridge lb<o> with tap la<o> --
  # vde_switch (hub) -- wirefilter (delay both ways) -- tap lt<o> on br2.
  while IFS=$'\t' read -r ip mac _ role; do
    [ "$role" = late ] || continue
    o=${ip##*.}
    ip -n vlab-fault link add "l$o" address "$(colon "$mac")" type veth peer name "l${o}p"
    ip -n vlab-fault link add "lb$o" type bridge stp_state 0 forward_delay 0 mcast_snooping 0
    ip -n vlab-fault tuntap add dev "la$o" mode tap
    ip -n vlab-fault tuntap add dev "lt$o" mode tap
    ip -n vlab-fault link set "l${o}p" master "lb$o" up
    ip -n vlab-fault link set "la$o" master "lb$o" up
    ip -n vlab-fault link set "lb$o" up
    ip -n vlab-fault link set "lt$o" master br2 up
    ip -n vlab-fault link set "l$o" netns vlab-flate
    ip -n vlab-flate addr add "$ip/20" dev "l$o"
    ip -n vlab-flate link set "l$o" up
    # Both end when their standard input closes: they read an endless pipe.
    stage_daemon "$DIR" "vde-$o" vlab-fault sh -c \
      'sleep infinity | exec vde_switch --hub --tap "$1" --sock "$2"' vde "la$o" "$DIR/vde-$o"
  done <"$RUN/truth-faults.tsv"
  while IFS=$'\t' read -r ip _ _ role; do
    [ "$role" = late ] || continue
    o=${ip##*.}
    for _ in $(seq 100); do
      [ -S "$DIR/vde-$o/ctl" ] && break
      sleep 0.05
    done
    stage_daemon "$DIR" "wire-$o" vlab-fault sh -c \
      'sleep infinity | exec wirefilter -v "$1:tap://$2" -d "$3"' wire "$DIR/vde-$o" "lt$o" "$LATE_DELAY"
  done <"$RUN/truth-faults.tsv"

  # Hosts that ignore every other request.
  while IFS=$'\t' read -r ip mac _ role; do
    [ "$role" = alt ] || continue
    o=${ip#10.79.}
    stage_daemon "$DIR" "arpd-$ip" vlab-fault "$RUN/vlab-arpd" "f${o/./-}" "$ip" "$mac" 0 alt
  done <"$RUN/truth-faults.tsv"

  # Name servers: the lossy one serves the main lab's names, the dead one
  # drops every query. The scanner reaches them through the DNS server's
  # interface (vlab-dns holds their addresses on its loopback; it forwards
  # nothing).
  ip -n vlab-dns addr add "$LOSSY_DNS_IP/32" dev lo
  ip -n vlab-dns addr add "$DEAD_DNS_IP/32" dev lo
  ip -n vlab-scan route add 10.98.0.0/24 via 192.168.0.254 dev vlab0
  nsx vlab-dns nft -f - <<NFT
table inet vlab_faults {
  chain in {
    type filter hook input priority 0; policy accept;
    ip daddr $DEAD_DNS_IP drop
    ip daddr $LOSSY_DNS_IP udp dport 53 numgen random mod 100 < $DNS_LOSS_PERCENT drop
  }
  chain out {
    type filter hook output priority 0; policy accept;
    ip saddr $LOSSY_DNS_IP udp sport 53 numgen random mod 100 < $DNS_LOSS_PERCENT drop
  }
}
NFT
  stage_daemon "$DIR" dns-lossy vlab-dns dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --no-poll --addn-hosts="$RUN/dns-hosts" \
    --local=/0.168.192.in-addr.arpa/ --local=/77.10.in-addr.arpa/ --local=/vireloc.test/ \
    --listen-address="$LOSSY_DNS_IP" --bind-interfaces --port=53 --user=nobody --group=nogroup \
    --pid-file= --log-facility="$DIR/dns-lossy.log"
  # glibc's defaults (5 s, 2 tries), as on a machine nobody tuned.
  printf 'nameserver %s\n' "$DEAD_DNS_IP" >"$DIR/resolv-dead.conf"
  printf 'nameserver %s\n' "$LOSSY_DNS_IP" >"$DIR/resolv-lossy.conf"
  chmod 755 "$DIR"
  chmod 644 "$DIR"/*.conf "$RUN/truth-faults.tsv"

  cat >"$RUN/faults.env" <<ENV
FAULT_NET=10.79.0.0
FAULT_MASK=255.255.240.0
FAULT_SCANNER_IP=10.79.15.250
FAULT_SCANNER_MAC=$SCANNER_MAC
FAULT_SCANNER_IF=vlab2
LOSS_NET=10.79.0.0
LATE_NET=10.79.1.0
ALT_NET=10.79.2.0
FAULT_SUBNET_MASK=255.255.255.0
LOSS_PERCENT=$LOSS_PERCENT
LATE_DELAY_MS=$LATE_DELAY
LOSSY_DNS_IP=$LOSSY_DNS_IP
DEAD_DNS_IP=$DEAD_DNS_IP
LOSSY_RESOLV=$DIR/resolv-lossy.conf
DEAD_RESOLV=$DIR/resolv-dead.conf
ENV
  sleep 0.3
  stage_wait_pids "$DIR"
  trap - ERR
  echo "faults up: 10.79.0.0/20 on vlab2 (45 lossy hosts at $LOSS_PERCENT % each way, 10 of 45 late by $LATE_DELAY ms each way," \
    "2 alternating of 12), name servers $LOSSY_DNS_IP ($DNS_LOSS_PERCENT % loss) and $DEAD_DNS_IP (dead)"
}

case ${1:-} in
  up) up ;;
  down)
    [ "$(id -u)" -eq 0 ] || { echo "lab-faults.sh: run as root" >&2; exit 1; }
    down
    echo "faults down"
    ;;
  *)
    echo "usage: lab-faults.sh up|down" >&2
    exit 2
    ;;
esac
