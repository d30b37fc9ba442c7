#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail on time.
set -uo pipefail
BUILD=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || echo "(benchmark $(basename "$b") failed to run)"
done
