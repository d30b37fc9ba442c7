#!/usr/bin/env bash
# How long a clean build takes, and where the time goes.
#
#   scripts/build-time.sh [-j N] [-c CORES] [TARGET...]
#
# Clones the committed tree into a temporary folder, configures it as `make test` does and
# builds TARGETs (default: what `make test` builds) with N jobs, without the compiler
# cache, optionally pinned to CORES (a taskset list such as 0,1). Prints the wall time of
# configure and build, the load average before and after, the time per folder and the
# 20 slowest steps from the build's own log. Run it before and after a change that adds
# code; compare figures taken on the same machine under the same load.
set -euo pipefail

jobs=$(nproc)
cores=""
while getopts "j:c:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    c) cores=$OPTARG ;;
    *) echo "usage: $0 [-j N] [-c CORES] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d /tmp/zindle-build-time.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/src"
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

export CCACHE_DISABLE=1
echo "commit $(git -C "$work/src" log --oneline -1)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
t0=$(date +%s.%N)
"${pin[@]}" cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
t1=$(date +%s.%N)
"${pin[@]}" cmake --build "$work/build" -j "$jobs" ${1:+--target "$@"} > "$work/build.log" || { tail -40 "$work/build.log"; exit 1; }
t2=$(date +%s.%N)
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$t0" -v b="$t1" -v c="$t2" -v j="$jobs" -v p="${cores:+, cores $cores}" \
  'BEGIN { printf "configure %.1f s, build %.1f s (%s jobs%s)\n", b - a, c - b, j, p }'

python3 - "$work/build/.ninja_log" <<'PY'
import sys, collections
rows, seen = [], set()
for line in open(sys.argv[1]):
    if line.startswith('#'):
        continue
    start, end, _, out, command = line.rstrip('\n').split('\t')
    # A step with several outputs has a line for each: count it once.
    if (start, end, command) in seen:
        continue
    seen.add((start, end, command))
    rows.append(((int(end) - int(start)) / 1000.0, out))
print(f"{len(rows)} steps, {sum(r[0] for r in rows) / 60:.1f} min of step time")
folders = collections.Counter()
for t, out in rows:
    parts = out.split('/')
    folders['/'.join(parts[:2]) if parts[0] in ('app', 'tests', 'bench') else parts[0]] += t
print("step time per folder (min):")
for k, t in folders.most_common(12):
    print(f"  {t / 60:6.1f}  {k}")
print("20 slowest steps (s):")
for t, out in sorted(rows, reverse=True)[:20]:
    print(f"  {t:6.1f}  {out}")
PY
