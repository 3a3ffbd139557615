#!/usr/bin/env bash
# run-with-dns.sh lossy|dead COMMAND [ARGS…]: runs the command inside the lab's
# scanner namespace with one of the fault stage's name servers as its only
# resolver (lab-faults.sh): the resolver file is replaced in a private mount
# namespace of the command alone, so the queries go to that lab address and
# nowhere else. Exits 77 (CTest's skip code) when not root or when the lab or
# its fault stage is not up.
if [ $# -lt 2 ] || { [ "$1" != lossy ] && [ "$1" != dead ]; }; then
  echo "usage: run-with-dns.sh lossy|dead COMMAND [ARGS...]" >&2
  exit 2
fi
kind=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "run-with-dns.sh: not root; skipping (the lab needs root)" >&2
  exit 77
fi
conf=/run/vlab/faults/resolv-$kind.conf
if [ ! -f "$conf" ] || ! ip netns list 2>/dev/null | grep -qw '^vlab-scan'; then
  echo "run-with-dns.sh: the lab's fault stage is not up (tests/lab/lab-up.sh); skipping" >&2
  exit 77
fi
exec ip netns exec vlab-scan unshare --mount sh -c 'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"' sh "$conf" "$@"
