#!/usr/bin/env bash
# Removes the lab network built by lab-up.sh: its daemons, its namespaces,
# /etc/netns/vlab-* and /run/vlab. Safe to run when the lab is absent or half
# built. Programs that a user started inside vlab-scan (a test, the demo
# window) are left running: they lose their lab interfaces, nothing more.
set -uo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "lab-down.sh: run as root" >&2
  exit 1
fi
RUN=/run/vlab
here=$(cd "$(dirname "$0")" && pwd)

# The optional stages first: they also undo what they added to the main lab.
for stage in names faults; do
  [ -x "$here/lab-$stage.sh" ] && "$here/lab-$stage.sh" down >/dev/null 2>&1
done

# The lab's own daemons, by their recorded process ids, then anything still
# running inside the namespaces that only the lab's daemons use.
pids=()
for pidfile in "$RUN"/*.pid; do
  [ -f "$pidfile" ] || continue
  pid=$(cat "$pidfile")
  # A stale file may name a process id that another program has by now.
  case $pid in '' | *[!0-9]*) continue ;; esac
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "$RUN/" && pids+=("$pid")
done
for ns in vlab-hosts vlab-big vlab-dns; do
  ip netns list 2>/dev/null | grep -qw "^$ns" || continue
  for pid in $(ip netns pids "$ns" 2>/dev/null); do pids+=("$pid"); done
done
if [ ${#pids[@]} -gt 0 ]; then
  kill -TERM "${pids[@]}" 2>/dev/null
  for _ in $(seq 20); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null
fi

for ns in vlab-scan vlab-hosts vlab-big vlab-dns; do
  if ip netns list 2>/dev/null | grep -qw "^$ns"; then
    ip netns del "$ns"
  fi
done
rm -rf /etc/netns/vlab-scan /etc/netns/vlab-hosts /etc/netns/vlab-big /etc/netns/vlab-dns "$RUN"
echo "lab down"
