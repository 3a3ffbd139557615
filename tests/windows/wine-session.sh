# shellcheck shell=bash
# tests/windows/wine-session.sh, sourced: Wine set up the same way for every
# script that runs the Windows programs (scripts/windows-tests.sh, the tests
# beside this file).
#   wine_session PREFIX FIRST_DISPLAY
#     Wine's settings for the caller's own prefix (the same as the toolchain
#     file's test launcher): quiet, its menu builder off (no desktop entries or
#     icons in the home folder), Mono and Gecko off (nothing to download); an
#     Xvfb on the first free display from FIRST_DISPLAY (DISPLAY), with keys
#     for French letters; the prefix made. WINE_LOADER and WINE_SERVER name
#     Wine's programs (Debian's wine64 keeps them off the PATH).
#   wine_session_end
#     Wine's server and the Xvfb ended: call it from the caller's EXIT trap.
# Run it inside a network namespace (unshare -n, or the lab's): Wine's server
# keeps the namespace it was started in.

WINE_LOADER=${WINE_LOADER:-/usr/lib/wine/wine64}
WINE_SERVER=${WINE_SERVER:-/usr/lib/wine/wineserver}
wine_xvfb=

wine_session() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d WINE_LOADER WINE_SERVER
  local display=$2 _
  # The sockets' folder is shared with every namespace: a number in use there
  # is taken, whoever holds it.
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  # -noreset: an X server that has no client left resets, keymap included.
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  wine_xvfb=$!
  export DISPLAY=:$display
  for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "wine-session.sh: Xvfb on $DISPLAY did not start" >&2; return 1; }
  wine_keymap
  "$WINE_LOADER" wineboot --init >/dev/null 2>&1
}

# French letters on keys of their own. xdotool types a letter that the keymap
# lacks by mapping it onto a spare key for that one keystroke; Wine reads the
# keymap again when it changes, and under load it reads the keystroke after
# the mapping has gone, so the letter is lost. Keys the keymap holds from the
# start (before any Wine program) are typed as they are. Some spare keys are
# left for xdotool's other letters.
wine_keymap() {
  local letters=(eacute egrave ecircumflex agrave acircumflex ccedilla icircumflex ocircumflex ugrave ucircumflex)
  local keymap spare
  keymap=$(xkbcomp -xkb "$DISPLAY" - 2>/dev/null) || return 1
  # Spare: a key name with a keycode and no symbols; the extra keys (I120)
  # first, before the spare places of other countries' keyboards.
  mapfile -t spare < <(comm -23 <(sed -n '/^xkb_keycodes/,/^};/s/^ *<\([A-Z0-9]*\)> = [0-9]*;.*/\1/p' <<<"$keymap" | sort -u) \
    <(sed -n '/^xkb_symbols/,/^};/s/^ *key *<\([A-Z0-9]*\)>.*/\1/p' <<<"$keymap" | sort -u) |
    awk '/^I[0-9]/ { print; next } { rest = rest $0 "\n" } END { printf "%s", rest }')
  if [ ${#spare[@]} -lt $((${#letters[@]} + 2)) ]; then
    echo "wine-session.sh: ${#spare[@]} spare keys on $DISPLAY, too few for French letters" >&2
    return 1
  fi
  local keys='' i
  for i in "${!letters[@]}"; do
    keys+="    key <${spare[i]}> { [ ${letters[i]}, ${letters[i]^} ] };"$'\n'
  done
  # The upper case: the same name capitalised (Eacute), Shift's level.
  awk -v keys="$keys" '{ print } /^xkb_symbols/ { printf "%s", keys }' <<<"$keymap" | xkbcomp -w 0 - "$DISPLAY" 2>/dev/null
}

wine_session_end() {
  "$WINE_SERVER" -k 2>/dev/null || true
  [ -z "$wine_xvfb" ] || kill "$wine_xvfb" 2>/dev/null || true
  wine_xvfb=
}
