#!/bin/bash
# Writes cmake/startup_order.txt: the code sections of the application library whose
# functions run on the way to the sign-in screen, which the linker lays out side by side
# in this order (app/CMakeLists.txt). Packed together they fill a few dozen pages, where spread
# over the library they pulled most of its code into memory at start.
#
# Runs the program of a build (with its first-frame report: it leaves at the sign-in
# screen) under Valgrind's call recorder, once in a fresh profile and once more in the
# same profile, on the X display it is given or else under xvfb-run. Needs valgrind.
# Run it again when start-up code changes much; a stale list only costs memory.
#
#   bench/startup/record_startup_order.sh [build folder]      (default: build)

set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
program=$build/bin/zindle
out=$here/cmake/startup_order.txt

command -v valgrind > /dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
[ -x "$program" ] || { echo "no program at $program: build the zindle target first" >&2; exit 1; }

# Without a display the script runs itself again under a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$build"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"

record() {
  env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" ZINDLE_BENCH_FIRST_FRAME=1 \
    valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$1" "$program" > "$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  grep -q "start-screen-epoch-ms=" "$work/log" || { echo "the program never showed the sign-in screen:" >&2; cat "$work/log" >&2; exit 1; }
}

record "$work/fresh.out"
record "$work/again.out"

# The functions of the library that ran, first seen first; then the section each sits in:
# ".text.NAME", static initialisers in ".text.startup.NAME", and a complete-object
# constructor or destructor (C1, D1) in the section of the base-object one (C2, D2) it
# is an alias of.
cat "$work/fresh.out" "$work/again.out" |
  awk '/^ob=/ { inlib = ($0 ~ /\/libapp\.so$/) }
       /^fn=/ && inlib { name = substr($0, 4); sub(/'"'"'[0-9]+$/, "", name); if (name !~ /^0x/ && !(name in seen)) { seen[name] = 1; print name } }' |
  awk '/^_GLOBAL__sub_I_/ { print ".text.startup." $0; next }
       { print ".text." $0
         for (i = 0; i < 3; i++) { from = (i == 0 ? "C1E" : i == 1 ? "D1E" : "C1I"); to = (i == 0 ? "C2E" : i == 1 ? "D2E" : "C2I")
           if (index($0, from)) { alias = $0; sub(from, to, alias); print ".text." alias } } }' |
  awk '!($0 in seen) { seen[$0] = 1; print }' > "$out"
echo "$(wc -l < "$out") sections written to $out"
