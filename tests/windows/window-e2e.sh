#!/usr/bin/env bash
# tests/windows/window-e2e.sh EXE [SCREENSHOT.png]: the Windows program under
# Wine, driven like a user with xdotool: its window's title and client size,
# a row added by hand through the result list's popup menu, saved through
# Explorer's save dialog, which at the first save opens in the user's
# Documents (a fresh folder, named so for the run) and not in the working
# folder: the file's bytes ([mac], CRLF, Latin-1); the next save offers the
# same name; a save into a read-only folder, whose error box names the file
# with backslashes (its text copied with Ctrl+C, as Windows' message boxes
# allow); then "Quitter" and exit code 0, and no registry key of Qt's
# (HKCU\Software\QtProject) left behind. Runs where scripts/windows-tests.sh
# puts it: Wine and its Xvfb set up by tests/windows/wine-session.sh (whose
# keymap holds the accented letters typed), no network, and the right to
# mount (a private mount namespace). VIRELOC_WIN_SHOTS=FOLDER keeps the
# pictures of the first save dialog (save-dialog.png) and of the error box
# (save-error.png) there.
set -euo pipefail
exe=$(realpath "$1") # the program starts in a folder of its own
shot=${2:-}
wine=${WINE_LOADER:-/usr/lib/wine/wine64}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/drive.sh
. "$here/drive.sh"
failure_png=/tmp/vireloc-e2e-failure.png
folder=$(mktemp -d /tmp/vireloc-e2e.XXXXXX)
pid=
# The user's Documents, moved for the run (as Windows lets a user move it) to
# a folder of the test's own, and put back afterwards.
user_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
documents=$folder/Documents
old_documents=$("$wine" reg query "$user_folders" /v Personal 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *Personal *REG_[A-Z_]* *//p') || true
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  if [ -n "$old_documents" ]; then
    "$wine" reg add "$user_folders" /v Personal /t REG_EXPAND_SZ /d "$old_documents" /f >/dev/null 2>&1 || true
  else
    "$wine" reg delete "$user_folders" /v Personal /f >/dev/null 2>&1 || true
  fi
  umount "$folder/lecture seule" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
mkdir "$documents" "$folder/travail"
touch "$documents/mac.ini" "$documents/autre.txt" # the dialog lists mac.ini alone
"$wine" reg add "$user_folders" /v Personal /t REG_EXPAND_SZ /d "$(windows_path "$documents")" /f >/dev/null ||
  fail "cannot move Documents"

# Qt's key as a run of an earlier build may have left it in a reused prefix
# (build-win/ kept between runs): what is checked at the end is this run's.
"$wine" reg delete 'HKCU\Software\QtProject' /f >/dev/null 2>&1 || true
# Started in another folder, as the Start menu starts it in its own.
(cd "$folder/travail" && exec "$wine" "$exe") &
pid=$!
main=$(window '^Vireloc - Logiciel') || fail "no window"
title=$(xdotool getwindowname "$main")
[ "$title" = "Vireloc - Logiciel expérimental" ] || fail "title: $title"
eval "$(xdotool getwindowgeometry --shell "$main")" # WIDTH, HEIGHT: the client area (no window manager)
[ "${WIDTH}x${HEIGHT}" = 570x437 ] || fail "client size ${WIDTH}x${HEIGHT}, not 570x437"

# A row added through the popup: a name with Latin-1 letters.
add_row 'Poste été' 00-0C-29-3A-4B-5C
sleep 1
if [ -n "$shot" ]; then
  xdotool mousemove 1000 760 # no hover effect in the picture
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xwd -root -silent >"$folder/window.xwd"
  python3 "$here/xwd-to-png.py" "$folder/window.xwd" "$shot" "$X" "$Y" "$WIDTH" "$HEIGHT"
fi

# "Enregistrer", the save dialog: a bare name typed, Enter. The first save
# opens in Documents.
first_save_shot() {
  [ -n "${VIRELOC_WIN_SHOTS:-}" ] || return 0
  sleep 2 # drawn by now
  xwd -root -silent >"$folder/dialog.xwd"
  python3 "$here/xwd-to-png.py" "$folder/dialog.xwd" "$VIRELOC_WIN_SHOTS/save-dialog.png"
}
save_as adresses first_save_shot
saved=$documents/adresses.ini
for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.2; done
[ -z "$(ls -A "$folder/travail")" ] || fail "saved into the working folder: $(ls -A "$folder/travail")"
expected=$(printf '[mac]\r\n00-0C-29-3A-4B-5C=Poste \351t\351\r\n' | od -An -c)
actual=$(od -An -c "$saved" 2>/dev/null) || fail "no file saved in Documents: $(ls -A "$documents")"
[ "$actual" = "$expected" ] || fail "saved bytes:$actual; expected:$expected"

# The next save offers the name chosen: Enter alone saves there again.
rm "$saved"
save_as ''
for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.2; done
[ -s "$saved" ] || fail "the second save did not offer the first one's name: $(ls -A "$documents")"

# A save into a read-only folder (a read-only bind mount: Wine runs as root
# here, which permission bits would not stop): the error box names the file
# the Windows way, and nothing is written.
readonly_dir="$folder/lecture seule"
mkdir "$readonly_dir"
mount --bind "$readonly_dir" "$readonly_dir" && mount -o remount,bind,ro "$readonly_dir" ||
  fail "cannot make a read-only folder (needs a private mount namespace)"
save_as "$(windows_path "$readonly_dir/mac.ini")"
# The error box: a visible "Vireloc" window of a message box's size (Wine
# also maps small helper windows under the application's name).
box=
for _ in $(seq 60); do
  for candidate in $(xdotool search --onlyvisible --name '^Vireloc$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)" || continue
    [ "${WIDTH:-0}" -ge 150 ] && [ "${HEIGHT:-0}" -ge 60 ] && box=$candidate && break 2
  done
  sleep 0.5
done
[ -n "$box" ] || fail "no error box for the read-only folder"
sleep 1
clear_clipboard
xdotool windowfocus --sync "$box" key ctrl+c
copied=$(clipboard 40)
wanted="Unable to write to $(windows_path "$readonly_dir/mac.ini")"
grep -qxF "$wanted" <<<"$copied" || fail "the error box says: $copied; expected the line: $wanted"
[ -z "$(ls -A "$readonly_dir")" ] || fail "written into the read-only folder: $(ls -A "$readonly_dir")"
if [ -n "${VIRELOC_WIN_SHOTS:-}" ]; then
  sleep 2 # drawn by now
  xwd -id "$box" -silent >"$folder/box.xwd"
  python3 "$here/xwd-to-png.py" "$folder/box.xwd" "$VIRELOC_WIN_SHOTS/save-error.png"
fi
xdotool key Return
timeout 20 bash -c "while xdotool search --onlyvisible --name '^Vireloc\$' >/dev/null 2>&1; do sleep 0.3; done" ||
  fail "the error box stays"

# "Quitter": the process ends with code 0.
xdotool mousemove --window "$main" 484 404 click 1
code=0
timeout 30 tail --pid="$pid" -f /dev/null || fail "still running after Quitter"
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "exit code $code"

# Nothing of the dialog kept: Qt's file dialog would have written its folders
# and history under HKCU\Software\QtProject.
if qt_key=$("$wine" reg query 'HKCU\Software\QtProject' /s 2>/dev/null); then
  fail "the registry holds Qt's key: $qt_key"
fi
echo "window-e2e.sh: title, client size 570x437, a row added, saved from Documents ([mac], CRLF, Latin-1), the name offered again, a read-only folder's error with backslashes, quit with 0, no QtProject key"
