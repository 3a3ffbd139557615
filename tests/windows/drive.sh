# shellcheck shell=bash
# tests/windows/drive.sh, sourced: the steps the tests beside this file take
# through Vireloc's window under Wine, driven like a user with xdotool on the
# display that tests/windows/wine-session.sh set up. The caller sets `main`
# (the window's id) once the window is up, and `failure_png` (where `fail`
# keeps the screen).
# shellcheck disable=SC2154 # main, failure_png: the caller's
drive_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The message, the screen's picture, and the end of the test.
fail() {
  echo "${0##*/}: $*" >&2
  local grab
  grab=$(mktemp /tmp/vireloc-screen.XXXXXX)
  xwd -root -silent >"$grab" 2>/dev/null &&
    python3 "$drive_here/xwd-to-png.py" "$grab" "$failure_png" &&
    echo "${0##*/}: the screen then: $failure_png" >&2
  rm -f "$grab"
  exit 1
}

# The window whose title matches, once it is mapped (at most ${2:-60} s).
window() { timeout "${2:-60}" xdotool search --sync --onlyvisible --name "$1" | head -n1; }

# Empties the clipboard before a copy, so that what `clipboard` reads is the
# copy's and not an earlier test's in the same session (Wine takes the
# selection back from xclip on its next copy).
clear_clipboard() { printf '' | xclip -selection clipboard -i 2>/dev/null || true; }

# What the clipboard holds once Wine has handed it to X, which it does after
# it has processed the keys (at most $1 tries half a second apart; empty when
# nothing came), without CRs.
clipboard() {
  local text='' _
  for _ in $(seq "$1"); do
    text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r') || true
    [ -n "$text" ] && break
    sleep 0.5
  done
  printf '%s' "$text"
}

# A row added by hand: the result list's popup, "Ajouter", the name and the
# MAC address typed into the two prompts. (The popup again if the menu was not
# up yet when the key came.)
add_row() {
  local prompt='' _
  for _ in 1 2 3; do
    sleep 1
    xdotool mousemove --window "$main" 150 350 click 3
    sleep 1.5
    xdotool key a
    prompt=$(window '^Nom du PC$' 15) && break
    xdotool key Escape
  done
  [ -n "$prompt" ] || fail "no name prompt"
  xdotool type --delay 50 "$1"
  xdotool key Return
  window '^Adresse Mac du PC$' >/dev/null || fail "no MAC prompt"
  xdotool type --delay 50 "$2"
  xdotool key Return
}

# "Enregistrer", then Explorer's save dialog: $1 typed over the name it offers
# (a name, or a Windows path), Enter; with no $1, the offered name as it is.
# $2, when given, runs once the dialog is up.
save_as() {
  local dialog
  xdotool mousemove --window "$main" 484 372 click 1
  dialog=$(window '^(Enregistrer|Save)') || fail "no save dialog"
  sleep 2
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true # a loaded machine may not have given it the keys yet
  sleep 1
  [ -z "${2:-}" ] || "$2"
  if [ -n "${1:-}" ]; then
    xdotool key End shift+Home # the offered name selected, so that the typing replaces it
    xdotool type --delay 30 "$1"
  fi
  xdotool key Return
}

# A Linux path as Wine's Windows programs name it (drive Z:).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
