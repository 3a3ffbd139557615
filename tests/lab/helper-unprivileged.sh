#!/usr/bin/env bash
# helper-unprivileged.sh HELPER COPY LAB_TESTS: gives a copy of the ARP helper
# cap_net_raw+ep (the helper alone: never the tests or the window), runs the
# unprivileged helper tests as nobody inside the lab, and removes the copy.
# Run through run-in-lab.sh (root, inside the scanner namespace).
set -euo pipefail
helper=$1 copy=$2 tests=$3
if ! command -v setcap >/dev/null || ! command -v setpriv >/dev/null; then
  echo "helper-unprivileged.sh: needs setcap (libcap2-bin) and setpriv; skipping" >&2
  exit 77
fi
dir=$(dirname "$copy")
rm -rf "$dir"
trap 'rm -rf "$dir"' EXIT
install -d -m 0755 "$dir"
install -m 0755 "$helper" "$copy"
setcap cap_net_raw+ep "$copy"
setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- \
  "$tests" --gtest_filter='HelperUnprivilegedLabTest.*'
