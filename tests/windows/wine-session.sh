# shellcheck shell=bash
# tests/windows/wine-session.sh, sourced: Wine set up the same way for every
# script that runs the Windows programs (scripts/windows-tests.sh, the tests
# beside this file).
#   wine_session PREFIX FIRST_DISPLAY
#     Wine's settings for the caller's own prefix (the same as the toolchain
#     file's test launcher): quiet, its menu builder off (no desktop entries or
#     icons in the home folder), Mono and Gecko off (nothing to download); an
#     Xvfb on the first free display from FIRST_DISPLAY (DISPLAY), with keys
#     for French letters; the prefix made, without Wine's crash dialog, and
#     its server started (wine_server_start). WINE_LOADER and WINE_SERVER
#     name Wine's programs (Debian's wine64 keeps them off the PATH).
#   wine_display_pool COUNT FIRST_DISPLAY SPEC_FILE
#     For tests side by side (after wine_session): COUNT more Xvfb displays
#     (the first free numbers from FIRST_DISPLAY, the same keymap), each with
#     its own copy of the prefix, $WINEPREFIX-displays/NUMBER/prefix, and its
#     own Wine server kept running in it; SPEC_FILE lists them for CTest
#     (--resource-spec-file: the resource wine_displays, one test at a time
#     on each, which tests/windows/wine-test.sh moves onto its display).
#   wine_display_pool_end
#     Those servers, displays and copies ended.
#   wine_session_end
#     The pool, Wine's server and the Xvfb ended: call it from the caller's
#     EXIT trap.
# Run it inside a network namespace (unshare -n, or the lab's): Wine's server
# keeps the namespace it was started in.

WINE_LOADER=${WINE_LOADER:-/usr/lib/wine/wine64}
WINE_SERVER=${WINE_SERVER:-/usr/lib/wine/wineserver}
wine_xvfb=

wine_pool_xvfb=()
wine_pool_dirs=()

wine_session() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d WINE_LOADER WINE_SERVER
  wine_xvfb_start "$2" || return 1
  wine_xvfb=$wine_xvfb_pid
  export DISPLAY=$wine_xvfb_display
  "$WINE_LOADER" wineboot --init </dev/null >/dev/null 2>&1
  # A program that crashes ends at once, its backtrace on its standard error,
  # instead of waiting behind Wine's crash dialog for someone to close it.
  "$WINE_LOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  "$WINE_SERVER" -w # the prefix settled, its registry written
  wine_server_start
}

# Wine's server for $WINEPREFIX, kept running until the session ends, and
# the prefix's own processes (services, the desktop's explorer) started here,
# by a program that asks for the desktop window. Those processes keep the
# standard output and error of the program that started them: started by a
# test, they would hold CTest's pipe, and CTest would wait for them past the
# test's end for as long as the server lived.
wine_server_start() {
  "$WINE_SERVER" -p </dev/null >/dev/null 2>&1
  "$WINE_LOADER" rundll32 user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
}

# An Xvfb on the first free display from $1, with the French keymap: its
# number in wine_xvfb_display (":N"), its pid in wine_xvfb_pid.
wine_xvfb_start() {
  local display=$1 _
  # The sockets' folder is shared with every namespace: a number in use there
  # is taken, whoever holds it.
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  # -noreset: an X server that has no client left resets, keymap included.
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  wine_xvfb_display=:$display
  for _ in $(seq 100); do DISPLAY=:$display xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=:$display xdotool getdisplaygeometry >/dev/null 2>&1 ||
    { echo "wine-session.sh: Xvfb on :$display did not start" >&2; kill "$wine_xvfb_pid" 2>/dev/null; return 1; }
  DISPLAY=:$display wine_keymap
}

wine_display_pool() {
  local count=$1 next=$2 spec=$3 i number dir ids=()
  for ((i = 0; i < count; i++)); do
    wine_xvfb_start "$next" || return 1
    wine_pool_xvfb+=("$wine_xvfb_pid")
    number=${wine_xvfb_display#:}
    next=$((number + 1))
    dir=$WINEPREFIX-displays/$number
    rm -rf "$dir"
    mkdir -p "$dir/prefix" "$dir/upper" "$dir/work"
    wine_pool_dirs+=("$dir")
    # Copy-on-write over the prefix where the mount namespace allows it (a
    # few files written per test instead of a copy of ~700 MB), else a copy.
    mount -t overlay vireloc-wine-display -o "lowerdir=$WINEPREFIX,upperdir=$dir/upper,workdir=$dir/work" \
      "$dir/prefix" 2>/dev/null || cp -a "$WINEPREFIX/." "$dir/prefix/"
    DISPLAY=$wine_xvfb_display WINEPREFIX=$dir/prefix wine_server_start
    ids+=("{\"id\": \"$number\", \"slots\": 1}")
  done
  local IFS=,
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"wine_displays": [%s]}]}\n' "${ids[*]}" >"$spec"
}

wine_display_pool_end() {
  local dir pid
  for dir in "${wine_pool_dirs[@]}"; do
    WINEPREFIX=$dir/prefix "$WINE_SERVER" -k 2>/dev/null || true
    WINEPREFIX=$dir/prefix "$WINE_SERVER" -w 2>/dev/null || true
    umount "$dir/prefix" 2>/dev/null || true
    rm -rf "$dir"
  done
  for pid in "${wine_pool_xvfb[@]}"; do kill "$pid" 2>/dev/null || true; done
  wine_pool_dirs=()
  wine_pool_xvfb=()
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
  wine_display_pool_end
  "$WINE_SERVER" -k 2>/dev/null || true
  [ -z "$wine_xvfb" ] || kill "$wine_xvfb" 2>/dev/null || true
  wine_xvfb=
}
