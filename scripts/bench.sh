#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail on time.
# The list and start-up benches, which measure what a user sees, run twice: offscreen
# and on an X server (xcb under Xvfb, when xvfb-run is installed). The home and accounts
# benches show the program's window and run on the X server only (offscreen when
# xvfb-run is missing).
set -uo pipefail
BUILD=${1:-build}
XVFB=(xvfb-run -a -s "-screen 0 1600x1000x24")
have_xvfb() { command -v xvfb-run >/dev/null; }
on_xcb() {
  local b=$1 name
  name=$(basename "$b")
  shift
  echo "== $name $* (xcb under Xvfb)"
  env QT_QPA_PLATFORM=xcb "${XVFB[@]}" "$b" "$@" || echo "(benchmark $name failed to run on xcb)"
}
offscreen() {
  local b=$1 name
  name=$(basename "$b")
  echo "== $name (offscreen)"
  env -u DISPLAY QT_QPA_PLATFORM=offscreen "$b" || echo "(benchmark $name failed to run)"
}
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  case "$name" in
    bench_home|bench_accounts|bench_settings|bench_people|bench_search)
      if have_xvfb; then
        on_xcb "$b"
      else
        echo "(xvfb-run not installed: $name runs offscreen)"
        offscreen "$b"
      fi
      ;;
    bench_list|bench_startup)
      offscreen "$b"
      if have_xvfb; then
        on_xcb "$b"
      else
        echo "(xvfb-run not installed: $name not run on xcb)"
      fi
      ;;
    bench_upload)
      offscreen "$b"
      # The chat's send road in the program's window.
      if have_xvfb; then
        on_xcb "$b" send
      else
        echo "(xvfb-run not installed: $name send not run on xcb)"
      fi
      ;;
    *)
      offscreen "$b"
      ;;
  esac
done
