#!/usr/bin/env bash
# The newcomer's demo: builds Vireloc if needed, brings the lab network up
# (tests/lab/) and starts the window inside the lab's scanner namespace, so
# that "Scan sous-réseau" with the default 192.168.0.1 / 255.255.255.0 scans
# the lab's hosts and no real network. Needs root for the namespaces (asks
# sudo for it); the window itself runs as the user who called sudo.
#
#   scripts/demo.sh            # on your X or Wayland desktop
#   xvfb-run -a scripts/demo.sh
#
# VIRELOC_BUILD_DIR picks the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  # Keep the display: sudo drops it, and root has no X authority of its own.
  exec sudo XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" \
    --preserve-env=DISPLAY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR,XDG_SESSION_TYPE,VIRELOC_BUILD_DIR \
    "$0" "$@"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display (DISPLAY or WAYLAND_DISPLAY); on a machine without one: xvfb-run -a scripts/demo.sh" >&2
  exit 1
fi
case ${DISPLAY:-} in
  *?:*) [ -n "${WAYLAND_DISPLAY:-}" ] || {
    echo "demo.sh: DISPLAY=$DISPLAY is a network display, which the lab namespace cannot reach; use a local display" >&2
    exit 1
  } ;;
esac

dir=${VIRELOC_BUILD_DIR:-build}
if [ -f "$dir/build.ninja" ] || [ -f "$dir/Makefile" ]; then
  cmake --build "$dir" --target vireloc
else
  scripts/build.sh
fi
app=$dir/app/vireloc

if tests/lab/run-in-lab.sh true 2>/dev/null; then
  echo "demo.sh: the lab is already up; using it"
else
  tests/lab/lab-up.sh
fi

teardown="sudo $PWD/tests/lab/lab-down.sh"
cat <<MSG

Vireloc runs inside the lab network (namespace vlab-scan): click "Scan sous-réseau"
with the default 192.168.0.1 / 255.255.255.0 to scan the lab's small /24
($(awk -F'\t' '$4 == "host" || $4 == "slow" || $4 == "lossy"' /run/vlab/truth-small.tsv | wc -l) hosts; the truth is /run/vlab/truth-small.tsv).
With Threads at 0 a single thread walks the range and every silent address
costs it a second or more: set Threads to 64 for a scan of a few seconds.
Double-click 10.77.15.250 / 255.255.240.0 in the local networks for the large lab.
When you are done, remove the lab with:
  $teardown

MSG

# The window runs as the user who asked for the demo (its MAC list belongs
# to them); as plain root when there is none.
run_as=()
if [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
  run_as=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups --reset-env)
fi
display_env=()
for var in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_SESSION_TYPE; do
  if [ -n "${!var:-}" ]; then display_env+=("$var=${!var}"); fi
done
status=0
if [ ${#run_as[@]} -gt 0 ]; then
  tests/lab/run-in-lab.sh "${run_as[@]}" env "${display_env[@]}" "$PWD/$app" || status=$?
else
  tests/lab/run-in-lab.sh "$PWD/$app" || status=$?
fi
echo "Vireloc ended (status $status). The lab is still up; remove it with:"
echo "  $teardown"
exit $status
