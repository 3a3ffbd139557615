#!/usr/bin/env bash
# hardening.sh BINARY...: each binary carries Debian's hardening as lintian
# looks for it: a position-independent executable, full RELRO bound at load
# (BIND_NOW), the stack protector; and the checked (_chk) variants of the
# string and memory functions, which one build flag (_FORTIFY_SOURCE) gives
# every binary: the compiler emits a _chk call only where it knows a buffer's
# size and cannot prove the call safe, so a binary whose buffers are all sized
# at run time or whose calls are all proven (the ARP helper today) has none,
# as lintian's informational hardening-no-fortify-functions allows. At least one
# of the binaries must carry them, which shows that the flag reached the
# build. For optimized builds without sanitizers (the only ones that get
# _FORTIFY_SOURCE).
set -euo pipefail
fail=0
fortified=0
for binary in "$@"; do
  dynamic=$(readelf -dW "$binary")
  grep -q 'Flags:.*PIE' <<<"$dynamic" || { echo "$binary: not a position-independent executable" >&2; fail=1; }
  grep -Eq '\(BIND_NOW\)|Flags:.*NOW' <<<"$dynamic" || { echo "$binary: not bound at load (-z now)" >&2; fail=1; }
  readelf -lW "$binary" | grep -q GNU_RELRO || { echo "$binary: no RELRO" >&2; fail=1; }
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "$binary: no stack protector" >&2; fail=1; }
  ! grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fortified=1
done
[ "$fortified" -eq 1 ] || { echo "$*: no checked (fortified) function in any of them" >&2; fail=1; }
[ "$fail" -eq 0 ] && echo "hardened: $*"
exit "$fail"
