#!/usr/bin/env bash
# package-installed.sh SOURCE BUILD PREFIX HELPER BENCH: the Debian package,
# installed and used as a user would. Builds it (cpack in BUILD when BUILD is
# configured for the prefix /usr, else scripts/package.sh into BUILD/package-lab),
# installs it with apt-get, checks that the helper alone holds a capability,
# scans the small lab as nobody through the installed helper with the scan
# driver BENCH (which finds exactly the lab's truth) while checking the
# helper's sandbox, and with the package's vireloc-scan in every output form
# (check-scan-output.py), then purges the package, checks no file of it is left and
# that the same scan then goes through the neighbour table.
# PREFIX and HELPER: BUILD's install prefix and the helper path it compiles in.
# Run through run-in-lab.sh (root, inside the scanner namespace). Skips (77)
# when a tool is missing or the package is already installed on this machine
# (the test would remove it); whatever fails, it purges what it installed.
set -euo pipefail
source_dir=$1 build=$2 prefix=$3 built_helper=$4 bench=$5
helper=/usr/libexec/vireloc/vireloc-arp-helper # where the package puts it
say() { echo "package-installed: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }
for tool in apt-get dpkg getcap setpriv cpack flock python3 script; do
  command -v "$tool" >/dev/null || { say "needs $tool; skipping"; exit 77; }
done
# One run at a time on this machine; apt's own lock is waited for below.
exec 9>/run/lock/vireloc-package-test.lock
flock -w 900 9 || fail "another run holds /run/lock/vireloc-package-test.lock"
if dpkg-query -W -f='${Status}' vireloc 2>/dev/null | grep -q 'installed'; then
  say "the vireloc package is already installed on this machine; skipping (this test would remove it)"
  exit 77
fi

work=$(mktemp -d /tmp/vireloc-package-test.XXXXXX)
installed=0
cleanup() {
  if [ -n "${bench_pid:-}" ]; then kill "$bench_pid" 2>/dev/null || true; wait "$bench_pid" 2>/dev/null || true; fi
  if [ "$installed" = 1 ] && dpkg-query -W vireloc >/dev/null 2>&1; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=300 vireloc >/dev/null 2>&1 || dpkg --purge vireloc >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"

# The package, and how the driver reaches the installed helper: the system's
# own choice when BUILD compiles in the package's path, else named.
if [ "$prefix" = /usr ] && [ "$built_helper" = "$helper" ]; then
  cmake --build "$build" --target vireloc vireloc-scan vireloc-arp-helper vireloc_packaging_docs >/dev/null
  (cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null) || fail "cpack"
  deb=$(ls "$work"/cpack/vireloc_*.deb)
  arp=(--arp system)
else
  say "$build is configured for $prefix: building the package apart in $build/package-lab"
  deb=$(VIRELOC_SKIP_DEPS=1 VIRELOC_DEB_DIR="$build/package-lab" "$source_dir/scripts/package.sh") || fail "package.sh"
  arp=(--arp helper --helper "$helper")
fi
cp "$deb" "$work/" && deb=$work/$(basename "$deb")
chmod 0644 "$deb"
say "installing $(basename "$deb")"

# Vireloc's files with a capability before: another install of this machine
# (scripts/run.sh puts a helper of its own under /usr/local) is none of the
# package's business, and the package must leave it as it was.
vireloc_caps() { getcap -r /usr 2>/dev/null | grep -i vireloc | sort || true; }
caps_before=$(vireloc_caps)

installed=1
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install"; }
mapfile -t listed < <(dpkg -L vireloc)
files=()
for path in "${listed[@]}"; do [ -d "$path" ] && [ ! -L "$path" ] || files+=("$path"); done
[ "${#files[@]}" -gt 5 ] || fail "the package lists only ${#files[@]} files"
[ -x /usr/bin/vireloc ] && [ -x /usr/bin/vireloc-scan ] && [ -x "$helper" ] || fail "a program or the helper is missing"
[ -f /usr/share/man/man1/vireloc-scan.1.gz ] && [ -f /usr/share/bash-completion/completions/vireloc-scan ] ||
  fail "vireloc-scan's man page or bash completion is missing"

# The package gives one capability, cap_net_raw, to its own helper only: of
# its files, the helper alone holds one; under /usr, its install added that
# one and changed no other.
caps=$(printf '%s\n' "${files[@]}" | xargs getcap)
[ "$caps" = "$helper cap_net_raw=ep" ] || fail "capabilities of the package's files: '$caps'"
caps_after=$(vireloc_caps)
added=$(comm -13 <(echo "$caps_before") <(echo "$caps_after") | sed '/^$/d')
[ "$added" = "$helper cap_net_raw=ep" ] || fail "capabilities the package's install added under /usr: '$added'"
changed=$(comm -23 <(echo "$caps_before") <(echo "$caps_after") | sed '/^$/d')
[ -z "$changed" ] || fail "capabilities the package's install took or changed under /usr: '$changed'"
[ -z "$caps_before" ] || say "left as they were, not the package's: $(echo "$caps_before" | tr '\n' ' ')"

# A scan as nobody: nothing but the installed helper holds a privilege.
# shellcheck disable=SC1091
. /run/vlab/lab.env
setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- \
  "$bench" "$SMALL_NET" "$SMALL_MASK" 32 --truth /run/vlab/truth-small.tsv "${arp[@]}" >"$work/scan.out" 2>&1 &
bench_pid=$!
sandbox=""
while kill -0 "$bench_pid" 2>/dev/null; do
  for child in $(pgrep -P "$bench_pid" || true); do
    if [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$helper" ]; then
      sandbox=$(grep -E '^(CapEff|CapPrm|NoNewPrivs|Seccomp):' "/proc/$child/status" 2>/dev/null | tr -s '\t ' ' ' || true)
    fi
  done
  [ -n "$sandbox" ] && break
  sleep 0.01
done
status=0
wait "$bench_pid" || status=$?
bench_pid=""
cat "$work/scan.out" >&2
[ "$status" = 0 ] || fail "the scan as nobody ended with $status (differences from the truth above)"
grep -q '^differences=0$' "$work/scan.out" || fail "the scan was not checked against the truth"
grep -q 'arp=helper$' "$work/scan.out" || fail "the scan was not served by the installed helper"
[ -n "$sandbox" ] || fail "no helper at $helper served the scan (another helper, such as scripts/run.sh's, is not the package's)"
say "the helper while it served: $(echo "$sandbox" | tr '\n' ' ')"
for want in 'CapEff: 0000000000000000' 'CapPrm: 0000000000000000' 'NoNewPrivs: 1' 'Seccomp: 2'; do
  grep -qx "$want" <<<"$sandbox" || fail "the helper's status lacks '$want'"
done

# The terminal command as nobody through the installed helper: the lab's truth
# in every form, nothing on a standard error that is no terminal; the /24 named
# each way the command takes it.
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --)
declare -A subnet=([table]="$SMALL_NET/24" [csv]="$SMALL_NET $SMALL_MASK" [tsv]="$SMALL_NET/24" [json]="192.168.0.1")
for form in table csv tsv json; do
  # shellcheck disable=SC2086 # the subnet is one or two words
  "${as_nobody[@]}" /usr/bin/vireloc-scan -f "$form" ${subnet[$form]} >"$work/scan.$form" 2>"$work/scan.$form.err" ||
    { cat "$work/scan.$form.err" >&2; fail "vireloc-scan -f $form failed"; }
  [ ! -s "$work/scan.$form.err" ] || { cat "$work/scan.$form.err" >&2; fail "vireloc-scan wrote on a standard error that is no terminal"; }
  python3 "$source_dir/tests/lab/check-scan-output.py" /run/vlab/truth-small.tsv /run/vlab/lab.env "$form" \
    "$work/scan.$form" >&2 || fail "vireloc-scan -f $form differs from the lab's truth"
done
# On a terminal (script's pseudo-terminal): the table by default, the progress
# erased, and the mechanism line names the helper.
tty_dir=$work/tty
mkdir "$tty_dir" && chown nobody:nogroup "$tty_dir"
"${as_nobody[@]}" script -qefc "/usr/bin/vireloc-scan $SMALL_NET/24" "$tty_dir/typescript" </dev/null >/dev/null ||
  fail "vireloc-scan on a terminal failed"
tr -d '\r' <"$tty_dir/typescript" | sed '1d;$d' | sed 's/.*\x1b\[K//' >"$work/scan.tty"
grep -q "^ARP : requ.tes envoy.es par le programme auxiliaire vireloc-arp-helper" "$work/scan.tty" ||
  { cat "$work/scan.tty" >&2; fail "on a terminal, the mechanism line does not name the helper"; }
grep -v '^ARP : ' "$work/scan.tty" | grep -v '^$' >"$work/scan.tty.table"
python3 "$source_dir/tests/lab/check-scan-output.py" /run/vlab/truth-small.tsv /run/vlab/lab.env table \
  "$work/scan.tty.table" >&2 || fail "vireloc-scan's table on a terminal differs from the lab's truth"
say "vireloc-scan as nobody: the lab's truth as table, csv, tsv, json and on a terminal, through the helper"

# Known devices as nobody, on the lab's first /28 (.1 to .14): a scan with
# --merge makes the MAC list (its named hosts); a person names a host that has
# no name by hand and removes another's line; --known --new then prints
# exactly the removed host, and the list was only read.
list_dir=$work/known
mkdir "$list_dir" && chown nobody:nogroup "$list_dir"
list=$list_dir/mac.ini
hosts28=$(awk -F'\t' '$2 != "-" && $4 != "dns" && $4 != "scanner" { split($1, o, "."); if (o[4] >= 1 && o[4] <= 14) print }' \
  /run/vlab/truth-small.tsv)
named=$(awk -F'\t' '$3 != "-" { printf "%s=%s\r\n", $2, $3 }' <<<"$hosts28")
unnamed_mac=$(awk -F'\t' '$3 == "-" { print $2; exit }' <<<"$hosts28")
removed=$(awk -F'\t' '$3 != "-" { line = $1 "\t" $2 } END { print line }' <<<"$hosts28")
[ -n "$unnamed_mac" ] && [ -n "$removed" ] || fail "the lab's first /28 lacks a named or an unnamed host"
"${as_nobody[@]}" /usr/bin/vireloc-scan --merge "$list" "$SMALL_NET/28" >/dev/null || fail "vireloc-scan --merge failed"
[ "$(cat "$list")" = "$(printf '[mac]\r\n%s' "$named")" ] ||
  { cat -A "$list" >&2; fail "the first --merge did not list exactly the /28's named hosts"; }
{ grep -v "^${removed#*$'\t'}=" "$list"; printf '%s=nommé à la main\r\n' "$unnamed_mac" | iconv -f UTF-8 -t LATIN1; } \
  >"$list.new" && mv "$list.new" "$list" && chown nobody:nogroup "$list"
before=$(sha256sum <"$list")
"${as_nobody[@]}" /usr/bin/vireloc-scan --known "$list" --new "$SMALL_NET/28" >"$work/new.tsv" 2>"$work/new.err" ||
  { cat "$work/new.err" >&2; fail "vireloc-scan --known --new failed"; }
say "vireloc-scan --known mac.ini --new $SMALL_NET/28 printed:"
cat "$work/new.tsv" >&2
# Fields 8 and 9: known_name and new, after name_source.
[ "$(cut -f1,2,8,9 "$work/new.tsv")" = "$removed"$'\t\ttrue' ] ||
  fail "--known --new did not print exactly the removed host ($removed)"
[ "$(sha256sum <"$list")" = "$before" ] || fail "--known wrote to the list"
say "vireloc-scan --known --new as nobody: exactly the host removed from the list"

# Purged, nothing of it is left.
apt-get purge -y -q -o DPkg::Lock::Timeout=300 vireloc >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get purge"; }
installed=0
left=()
for path in "${files[@]}" /usr/libexec/vireloc /usr/share/doc/vireloc; do
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done
[ "${#left[@]}" = 0 ] || fail "left after the purge: ${left[*]}"
[ "$(vireloc_caps)" = "$caps_before" ] || fail "capabilities under /usr after the purge: '$(vireloc_caps)', before: '$caps_before'"
! dpkg-query -W vireloc >/dev/null 2>&1 || fail "dpkg still knows the package"
# Without the package the same user's scan falls to the neighbour table (a
# /28 of the lab: the table waits about 3 s for each silent address).
if [ "${arp[*]}" = "--arp system" ]; then
  setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- \
    "$bench" "$SMALL_NET" 255.255.255.240 16 --truth /run/vlab/truth-small.tsv --arp system >"$work/scan.out" 2>&1 ||
    { cat "$work/scan.out" >&2; fail "the scan without the package differs from the truth"; }
  grep -q 'arp=table$' "$work/scan.out" || { cat "$work/scan.out" >&2; fail "without the package, not the neighbour table"; }
fi
say "installed, scanned as nobody through the helper, purged: nothing left, the neighbour table serves"
