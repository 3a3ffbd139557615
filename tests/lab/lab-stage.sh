# shellcheck shell=bash
# Helpers shared by the lab's optional stages (lab-faults.sh, lab-names.sh),
# sourced after the main lab is up. A stage owns its namespaces, its folder
# under /run/vlab and the daemons it records there; it never touches the main
# lab's hosts or truth files.

RUN=/run/vlab

colon() { tr - : <<<"$1"; }
nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
# nset NS KEY=VALUE…: kernel settings of one namespace (without procps' sysctl).
nset() {
  local ns=$1 kv
  shift
  for kv in "$@"; do
    nsx "$ns" sh -c 'echo "$2" >"/proc/sys/$1"' nset "$(tr . / <<<"${kv%%=*}")" "${kv#*=}"
  done
}

# stage_require NAME: root, and the main lab up (its scanner namespace and files).
stage_require() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1: run as root: the lab is made of network namespaces" >&2
    exit 1
  fi
  if [ ! -f "$RUN/lab.env" ] || ! ip netns list 2>/dev/null | grep -qw '^vlab-scan'; then
    echo "$1: the lab is not up (tests/lab/lab-up.sh)" >&2
    exit 1
  fi
}

# stage_ns NS…: new namespaces set up as the main lab's hosts are: no IPv6, no
# forwarding, no reverse-path filter, ARP answered only for an interface's own
# address.
stage_ns() {
  local ns
  for ns in "$@"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    nset "$ns" net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
      net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0 net.ipv4.ip_forward=0 \
      net.ipv4.conf.all.arp_ignore=1 net.ipv4.conf.all.arp_announce=2
  done
}

# stage_daemon DIR NAME NS COMMAND…: starts COMMAND in namespace NS in its own
# session, detached from the terminal, its output in DIR/NAME.log and its
# process id in DIR/NAME.pid. Every inherited descriptor above 2 is closed
# first: a daemon that kept the lab's lock (flock) would hold it for as long as
# the lab is up.
stage_daemon() {
  local dir=$1 name=$2 ns=$3
  shift 3
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
    done
    exec setsid ip netns exec "$ns" "$@" </dev/null >>"$dir/$name.log" 2>&1
  ) &
  echo $! >"$dir/$name.pid"
}

# stage_down DIR NS…: stops what runs in the stage's namespaces (its daemons
# and their children), removes the namespaces, their /etc/netns folders and DIR.
stage_down() {
  local dir=$1 ns pid pids=() alive
  shift
  for ns in "$@"; do
    ip netns list 2>/dev/null | grep -qw "^$ns" || continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do pids+=("$pid"); done
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 20); do
      alive=0
      for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then alive=1; fi
      done
      if [ $alive -eq 0 ]; then break; fi
      sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  for ns in "$@"; do
    if ip netns list 2>/dev/null | grep -qw "^$ns"; then ip netns del "$ns"; fi
    rm -rf "/etc/netns/$ns"
  done
  rm -rf "$dir"
}

# stage_wait_pids DIR: every daemon recorded in DIR still runs.
stage_wait_pids() {
  local pidfile
  for pidfile in "$1"/*.pid; do
    [ -f "$pidfile" ] || continue
    kill -0 "$(cat "$pidfile")" 2>/dev/null || { echo "$(basename "$pidfile" .pid) did not start (see $1)" >&2; return 1; }
  done
}
