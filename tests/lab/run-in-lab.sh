#!/usr/bin/env bash
# run-in-lab.sh COMMAND [ARGS…]: runs the command inside the lab's scanner
# namespace. Exits 77 (CTest's skip code) when not root or when the lab is not
# up, so that lab tests skip cleanly rather than probe any other network.
if [ $# -eq 0 ]; then
  echo "usage: run-in-lab.sh COMMAND [ARGS...]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "run-in-lab.sh: not root; skipping (the lab needs root)" >&2
  exit 77
fi
if [ ! -f /run/vlab/lab.env ] || ! ip netns list 2>/dev/null | grep -qw '^vlab-scan'; then
  echo "run-in-lab.sh: the lab is not up (tests/lab/lab-up.sh); skipping" >&2
  exit 77
fi
exec ip netns exec vlab-scan "$@"
