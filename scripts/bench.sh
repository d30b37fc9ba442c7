#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail on time.
# The list and start-up benches, which measure what a user sees, run twice: offscreen
# and on an X server (xcb under Xvfb, when xvfb-run is installed).
set -uo pipefail
BUILD=${1:-build}
XVFB=(xvfb-run -a -s "-screen 0 1400x900x24")
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name (offscreen)"
  env -u DISPLAY QT_QPA_PLATFORM=offscreen "$b" || echo "(benchmark $name failed to run)"
  case "$name" in
    bench_list|bench_startup)
      if command -v xvfb-run >/dev/null; then
        echo "== $name (xcb under Xvfb)"
        env -u QT_QPA_PLATFORM "${XVFB[@]}" "$b" || echo "(benchmark $name failed to run on xcb)"
      else
        echo "(xvfb-run not installed: $name not run on xcb)"
      fi
      ;;
  esac
done
