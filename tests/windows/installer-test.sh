#!/usr/bin/env bash
# tests/windows/installer-test.sh SETUP.exe: the installer under Wine, silent
# (/S): the program under Program Files with the licences beside it, the
# Start-menu shortcut, the uninstaller registered in Windows' programs list;
# the installed program starts (its window shows); the silent uninstall then
# leaves none of it. Runs where scripts/windows-tests.sh puts it: DISPLAY on
# Xvfb, WINEPREFIX ready, no network.
set -euo pipefail
setup=$1
wine=${WINE_LOADER:-/usr/lib/wine/wine64}
drive_c=$WINEPREFIX/drive_c
dir="$drive_c/Program Files/Vireloc"
link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vireloc.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vireloc'
fail() { echo "installer-test.sh: $*" >&2; exit 1; }
registered() { "$wine" reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | grep -q 'uninstall.exe'; }

"$wine" "$setup" /S
for file in vireloc.exe vireloc-scan.exe uninstall.exe licences/Vireloc.txt licences/Qt.txt licences/LGPL-3.txt licences/GPL-3.txt licences/DejaVu.txt; do
  [ -f "$dir/$file" ] || fail "not installed: Program Files/Vireloc/$file"
done
[ -f "$link" ] || fail "no Start-menu shortcut"
registered || fail "no uninstaller in the programs list"
"$wine" reg query "$key" /v DisplayIcon | tr -d '\r' | grep -q 'vireloc.exe' || fail "no icon in the programs list"

# The terminal command runs from where it is installed: its version, and its
# usage error's status (2) and French message on standard error.
"$wine" "$dir/vireloc-scan.exe" --version | tr -d '\r' | grep -q '^vireloc-scan ' || fail "vireloc-scan.exe --version"
status=0
err=$("$wine" "$dir/vireloc-scan.exe" --threads 2>&1 >/dev/null) || status=$?
[ "$status" = 2 ] || fail "vireloc-scan.exe with a bad option exited with $status, not 2"
grep -q 'Saisissez' <<<"$err" || fail "vireloc-scan.exe gave no French usage message: $err"

"$wine" "$dir/vireloc.exe" &
pid=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Vireloc - Logiciel' >/dev/null || fail "the installed program shows no window"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
"$wine" taskkill /f /im vireloc.exe >/dev/null 2>&1 || true

"$wine" "$dir/uninstall.exe" /S
# The uninstaller runs on from a copy of itself: wait for its end.
for _ in $(seq 100); do [ ! -e "$dir" ] && ! registered && [ ! -e "$link" ] && break; sleep 0.3; done
[ ! -e "$dir" ] || fail "left after uninstalling: $(cd "$dir" && find . | tr '\n' ' ')"
[ ! -e "$link" ] || fail "the shortcut is left"
! registered || fail "still in the programs list"
echo "installer-test.sh: installed (program, terminal command run, licences, shortcut, programs list), started, uninstalled, nothing left"
