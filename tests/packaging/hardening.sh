#!/usr/bin/env bash
# hardening.sh BINARY...: each binary carries Debian's hardening as lintian
# looks for it: a position-independent executable, full RELRO bound at load
# (BIND_NOW), the stack protector, and the checked (_chk) variants of the
# string and memory functions it calls. For optimized builds without
# sanitizers (the only ones that get _FORTIFY_SOURCE).
set -euo pipefail
fail=0
for binary in "$@"; do
  dynamic=$(readelf -dW "$binary")
  grep -q 'Flags:.*PIE' <<<"$dynamic" || { echo "$binary: not a position-independent executable" >&2; fail=1; }
  grep -Eq '\(BIND_NOW\)|Flags:.*NOW' <<<"$dynamic" || { echo "$binary: not bound at load (-z now)" >&2; fail=1; }
  readelf -lW "$binary" | grep -q GNU_RELRO || { echo "$binary: no RELRO" >&2; fail=1; }
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "$binary: no stack protector" >&2; fail=1; }
  grep -Eq '__[a-z]+_chk@' <<<"$symbols" || { echo "$binary: no checked (fortified) function" >&2; fail=1; }
done
[ "$fail" -eq 0 ] && echo "hardened: $*"
exit "$fail"
