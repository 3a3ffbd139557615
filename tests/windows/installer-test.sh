#!/usr/bin/env bash
# tests/windows/installer-test.sh SETUP.exe: the installer under Wine, silent
# (/S): the program under Program Files with the IEEE registries and every
# notice beside it, the Start-menu shortcut, the uninstaller registered in
# Windows' programs list; the installed program starts and, with Debian's
# registries hidden (a Windows machine has none), names the maker of a MAC
# from its own; while it runs, neither the uninstaller nor the installer
# changes anything (silent: a non-zero status; interactive: it asks); once it
# has ended, the silent uninstall leaves nothing, neither in the Wine prefix
# nor in the home folder; before Windows 10 it installs nothing. The notices
# cite no Debian path, and Vireloc's source is installed with them. Runs where
# scripts/windows-tests.sh puts it: Wine and its Xvfb set up by
# tests/windows/wine-session.sh, no network, /usr/share/ieee-data hidden.
# VIRELOC_WIN_SHOTS=FOLDER keeps the uninstaller's question there (uninstall-asks.png).
set -euo pipefail
setup=$1
wine=${WINE_LOADER:-/usr/lib/wine/wine64}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/drive.sh
. "$here/drive.sh"
failure_png=/tmp/vireloc-setup-failure.png
drive_c=$WINEPREFIX/drive_c
dir="$drive_c/Program Files/Vireloc"
link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vireloc.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vireloc'
work=$(mktemp -d /tmp/vireloc-setup.XXXXXX)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  "$wine" taskkill /f /im vireloc.exe >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
registered() { "$wine" reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | grep -q 'uninstall.exe'; }
installed=(vireloc.exe vireloc-scan.exe uninstall.exe ieee-data/oui.csv ieee-data/mam.csv ieee-data/oui36.csv ieee-data/iab.csv
  licences/Vireloc.txt licences/Qt.txt licences/Qt-third-party.txt licences/LGPL-3.txt licences/GPL-3.txt
  licences/GCC-runtime.txt licences/MinGW-w64-runtime.txt licences/DejaVu.txt licences/IEEE-data.txt
  licences/Sources.txt)
all_installed() {
  local file
  for file in "${installed[@]}"; do [ -f "$dir/$file" ] || fail "$1: Program Files/Vireloc/$file is missing"; done
  [ -f "$link" ] || fail "$1: no Start-menu shortcut"
  registered || fail "$1: not in the programs list"
}
[ ! -e /usr/share/ieee-data/oui.csv ] || fail "Debian's registries are visible: run in a mount namespace that hides them"

# What the prefix holds before: after the uninstall, the same (the registry's
# files change in place; the uninstaller's copy of itself in the temporary
# folder goes at the next restart, as on Windows). Every Wine
# program here sees an empty home folder of its own, which must stay empty
# (Wine's menu builder would put desktop entries and icons there).
prefix_files() {
  (cd "$WINEPREFIX" && find . \( -path './drive_c/users/*/Temp' -o -path './drive_c/users/*/AppData/Local/Temp' \) -prune -o -print | sort)
}
prefix_files >"$work/prefix-before"
export HOME=$work/home
mkdir "$HOME"

# Before Windows 10 (Qt 6's floor), the installer refuses and installs nothing.
"$wine" winecfg -v win7 >/dev/null 2>&1
code=0
"$wine" "$setup" /S || code=$?
"$wine" winecfg -v win10 >/dev/null 2>&1
[ "$code" = 3 ] || fail "on Windows 7 the silent install ended with $code, not 3"
[ ! -e "$dir" ] && ! registered || fail "on Windows 7 the installer installed something"

"$wine" "$setup" /S
all_installed "after the silent install"
"$wine" reg query "$key" /v DisplayIcon | tr -d '\r' | grep -q 'vireloc.exe' || fail "no icon in the programs list"

# The terminal command runs from where it is installed: its version, and its
# usage error's status (2) and French message on standard error.
"$wine" "$dir/vireloc-scan.exe" --version | tr -d '\r' | grep -q '^vireloc-scan ' || fail "vireloc-scan.exe --version"
status=0
err=$("$wine" "$dir/vireloc-scan.exe" --threads 2>&1 >/dev/null) || status=$?
[ "$status" = 2 ] || fail "vireloc-scan.exe with a bad option exited with $status, not 2"
grep -q 'Saisissez' <<<"$err" || fail "vireloc-scan.exe gave no French usage message: $err"
# "/?", as Windows' own commands take it: the help, with Windows' examples.
help=$("$wine" "$dir/vireloc-scan.exe" '/?' | tr -d '\r') || fail "vireloc-scan.exe /? failed"
grep -q '^Utilisation : vireloc-scan ' <<<"$help" && grep -qF '%USERPROFILE%\mac.ini' <<<"$help" &&
  ! grep -q -e cron -e /etc/ <<<"$help" || fail "vireloc-scan.exe /? does not give the Windows help: $help"

# Every notice: Vireloc's licence as a Windows user reads it (CRLF, no Debian
# fields, no placeholder address), and the texts of the parts built in.
notice() { grep -q -F -- "$2" "$dir/licences/$1" || fail "licences/$1 lacks \"$2\""; }
grep -q $'\r$' "$dir/licences/Vireloc.txt" || fail "licences/Vireloc.txt has no Windows line ends"
! grep -q -i '\.example\b' "$dir/licences/"*.txt || fail "a placeholder address in $(grep -l -i '\.example\b' "$dir/licences/"*.txt)"
! grep -q -e '^Format:' -e '^Upstream-' -e '^Files:' "$dir/licences/Vireloc.txt" || fail "licences/Vireloc.txt is in Debian's format"
notice Vireloc.txt "Permission is hereby granted"
for part in "(zlib)" "PCRE2" "LibPNG" "HarfBuzz" "Efficient Binary-Decimal" "TinyCBOR" "MD4C" \
  "Unicode Character Database" "Easing Equations" "SipHash" "Secure Hash Algorithm SHA-3" "BLAKE2" \
  "Anti-aliasing rasterizer from FreeType"; do
  notice Qt-third-party.txt "$part"
done
notice GCC-runtime.txt "GCC RUNTIME LIBRARY EXCEPTION"
notice MinGW-w64-runtime.txt "winpthreads"
notice IEEE-data.txt "IEEE"
! grep -q -e /usr/share -e 'Debian systems' "$dir/licences/DejaVu.txt" || fail "licences/DejaVu.txt cites a Debian path"
# The source the programs were built from, and the steps that build them again.
zip=$(grep -o 'vireloc-[0-9.]*-sources\.zip' "$dir/licences/Sources.txt" | head -n1)
[ -n "$zip" ] && [ -f "$dir/licences/$zip" ] || fail "licences/Sources.txt names no source archive that is installed"
notice Sources.txt "windeployqt"
python3 - "$dir/licences/$zip" <<'PY' || fail "licences/$zip is not the source of this build"
import pathlib, sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
top = names[0].split("/")[0]
for file in ("CMakeLists.txt", "cli/main.cpp", "cmake/mingw-w64-x86_64.cmake", "packaging/windows/vireloc.nsi.in"):
    if f"{top}/{file}" not in names:
        sys.exit(f"{file} missing")
PY

# The installed program: its window, then a row of a Cisco MAC added through
# the popup; its maker comes from the installed registries (Ctrl+C copies the
# row with its maker, from the same lookup as the tooltip's; Wine draws
# tooltips as layered windows, which a grab of the screen shows black).
"$wine" "$dir/vireloc.exe" &
pid=$!
main=$(window '^Vireloc - Logiciel') || fail "the installed program shows no window"
add_row routeur 00-00-0C-12-34-56
sleep 1
copied=
for _ in 1 2 3; do # (again if the click or the keys came before the window took them)
  xdotool mousemove --window "$main" 150 305 click 1 # the row's MAC cell
  sleep 1
  clear_clipboard
  xdotool key ctrl+c
  copied=$(clipboard 20)
  [ -n "$copied" ] && break
done
[ "$(cut -f2,4 <<<"$copied")" = $'00-00-0C-12-34-56\tCisco Systems, Inc' ] ||
  fail "the row copied with its maker: \"$copied\", not 00-00-0C-12-34-56 ... Cisco Systems, Inc"

# While it runs: the silent uninstaller (run in place, _?=, so that its own
# status is seen; without it a copy of it runs on in the background and the
# caller sees 0) fails and removes nothing; so does the plain /S. (_?= takes
# the rest of the command line unquoted: Wine quotes an argument that holds a
# space, so the folder is given as two.)
in_place=("_?=C:\\Program" "Files\\Vireloc")
code=0
"$wine" "$dir/uninstall.exe" /S "${in_place[@]}" || code=$?
[ "$code" -ne 0 ] || fail "the silent uninstall succeeded while Vireloc runs"
all_installed "after a silent uninstall while Vireloc runs"
"$wine" "$dir/uninstall.exe" /S
sleep 5
all_installed "after uninstall.exe /S while Vireloc runs"
# Interactive, it asks to close Vireloc first; Cancel leaves everything.
"$wine" "$dir/uninstall.exe" "${in_place[@]}" &
asker=$!
ask=$(window '^(Désinstallation de )?Vireloc$|Vireloc.*(Désinstall|Uninstall)' 30) ||
  fail "the interactive uninstall does not ask to close Vireloc"
if [ -n "${VIRELOC_WIN_SHOTS:-}" ]; then
  eval "$(xdotool getwindowgeometry --shell "$ask")"
  xwd -root -silent >"$work/ask.xwd"
  python3 "$here/xwd-to-png.py" "$work/ask.xwd" "$VIRELOC_WIN_SHOTS/uninstall-asks.png" "$X" "$Y" "$WIDTH" "$HEIGHT"
fi
xdotool windowfocus --sync "$ask" key Escape
timeout 30 tail --pid="$asker" -f /dev/null || fail "the uninstaller stays after Cancel"
wait "$asker" || true
all_installed "after Cancel"
# The installer, silent, over the running program: a non-zero status, the
# program file untouched.
before=$(stat -c %Y "$dir/vireloc.exe")
code=0
"$wine" "$setup" /S || code=$?
[ "$code" -ne 0 ] || fail "the silent install succeeded over a running Vireloc"
[ "$(stat -c %Y "$dir/vireloc.exe")" = "$before" ] || fail "the install replaced the running program"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
"$wine" taskkill /f /im vireloc.exe >/dev/null 2>&1 || true
pid=
sleep 1

"$wine" "$dir/uninstall.exe" /S
# The uninstaller runs on from a copy of itself: wait for its end.
for _ in $(seq 100); do [ ! -e "$dir" ] && ! registered && [ ! -e "$link" ] && break; sleep 0.3; done
[ ! -e "$dir" ] || fail "left after uninstalling: $(cd "$dir" && find . | tr '\n' ' ')"
[ ! -e "$link" ] || fail "the shortcut is left"
! registered || fail "still in the programs list"
left=$(comm -13 "$work/prefix-before" <(prefix_files))
[ -z "$left" ] || fail "left in the Wine prefix: $left"
left=$(cd "$HOME" && find . -mindepth 1)
[ -z "$left" ] || fail "left in the home folder: $left"
echo "installer-test.sh: installed (program, terminal command run, registries, notices, shortcut, programs list), maker named without Debian's registries," \
  "kept while running (silent: status $code; interactive: asked), uninstalled, nothing left in the prefix or the home folder"
