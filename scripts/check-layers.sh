#!/usr/bin/env bash
# Lists every #include "…" of the project's code that runs from a lower layer
# to a higher one, and fails if there is any (or if an include cannot be
# placed). The layers, lowest first (README, "Layers"; docs/layout.md):
#   1 common             common/ (shared, no Qt, no engine)
#   2 wire               wire/ (address types, ARP frames, helper messages, rtnetlink, packet socket)
#   3 platform contract  engine/platform/*.h|.cpp (NetServices, LocalNetworks, …)
#   4 ARP layer          engine/platform/arp/* (mechanism and transport contracts, request engine, read-ahead)
#   5 mechanisms         engine/platform/<platform>/* except System*
#   6 platform service   engine/platform/<platform>/System* (the service and the choice of mechanism)
#   7 engine core        engine/*.h|.cpp (probes, scan threads, split)
#   8 window, terminal   window/, and cli/ (the terminal command vireloc-scan), neither including the other
#   9 app                app/
#  10 testing            tests/support/ (linked by tests and benchmarks only)
# An include may stay within its layer or go down. The ARP helper (helper/)
# stands beside the engine, not above it: it may include only its own files,
# the wire library and common. Quoted includes are looked up beside the
# including file, then in each library's include folder.
set -euo pipefail
cd "$(dirname "$0")/.."

roots=(common wire engine window cli tests/support)
names=("" common wire "platform contract" "ARP layer" mechanisms "platform service" "engine core" "window or terminal command" app testing helper)
helper=11

# The layer of a project file, into Layer (0: none).
layer_of() {
  case "$1" in
  common/*) Layer=1 ;;
  wire/*) Layer=2 ;;
  engine/platform/arp/*) Layer=4 ;;
  engine/platform/*/System*) Layer=6 ;;
  engine/platform/*/*) Layer=5 ;;
  engine/platform/*) Layer=3 ;;
  engine/*) Layer=7 ;;
  window/* | cli/*) Layer=8 ;;
  app/*) Layer=9 ;;
  tests/support/*) Layer=10 ;;
  helper/*) Layer=$helper ;;
  *) Layer=0 ;;
  esac
}

# The project file that `#include "$2"` in file $1 names, into Target (empty: none).
resolve() {
  local candidate
  Target=
  for candidate in "${1%/*}/$2" "${roots[@]/%//$2}"; do
    if [ -f "$candidate" ]; then
      Target=$candidate
      return
    fi
  done
}

# The project's sources: git's list in a checkout, else every file.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- common wire engine window cli app helper tests/support
  else
    find common wire engine window cli app helper tests/support -type f 2>/dev/null
  fi | grep -E '\.(h|cpp)$' | sort
}

files=0 includes=0 faults=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  files=$((files + 1))
  layer_of "$file"
  from=$Layer
  while IFS=: read -r line name; do
    includes=$((includes + 1))
    resolve "$file" "$name"
    if [ -z "$Target" ]; then
      echo "$file:$line: includes \"$name\", which is no file of the project"
      faults=$((faults + 1))
      continue
    fi
    layer_of "$Target"
    if [ "$from" -eq "$helper" ] && [ "$Layer" -gt 2 ] && [ "$Layer" -ne "$helper" ]; then
      echo "$file:$line: the helper includes $Target (${names[$Layer]}), beyond the wire library and common"
      faults=$((faults + 1))
    elif [ "$from" -ne "$helper" ] && [ "$Layer" -gt "$from" ]; then
      echo "$file:$line: ${names[$from]} (layer $from) includes $Target, ${names[$Layer]} (layer $Layer)"
      faults=$((faults + 1))
    elif [ "$Layer" = 8 ] && [ "$from" = 8 ] && [ "${file%%/*}" != "${Target%%/*}" ]; then
      echo "$file:$line: the window and the terminal command are side by side; $file includes $Target"
      faults=$((faults + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(sources)

if [ "$faults" -gt 0 ]; then
  echo "check-layers: $faults include(s) from a lower layer to a higher one or out of the project ($files files, $includes includes)"
  exit 1
fi
echo "check-layers: $files files, $includes includes, none from a lower layer to a higher one"
