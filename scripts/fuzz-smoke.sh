#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz in build-fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a short time from the seed inputs under
# tests/fuzz/corpus/<target>/. Exits non-zero when the targets cannot be built or when
# one of them crashes, hangs or leaks; libFuzzer keeps the input that did it under
# build-fuzz/artifacts/<target>/ and the run's output is in build-fuzz/<target>.log.
#
# Usage: scripts/fuzz-smoke.sh [seconds per target]   (default 20, or $FUZZ_SECONDS)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-20}}"
build="$root/build-fuzz"
targets=(fuzz_gateway_decoders fuzz_thread_record fuzz_settings_file)

if ! command -v clang++ >/dev/null; then
  echo "fuzz smoke: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mkdir -p "$build"
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  echo "fuzz smoke: configuring failed" >&2
  exit 1
}
if ! ninja -C "$build" -j"$(nproc)" "${targets[@]}" >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log" >&2
  grep -F "fuzz targets skipped" "$build/configure.log" >&2 || true
  echo "fuzz smoke: building the targets failed" >&2
  exit 1
fi

failed=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/$target.log"
  mkdir -p "$work" "$artifacts"
  echo "fuzz smoke: $target for ${seconds}s"
  # New inputs go to the working corpus (the first folder); the seeds stay as committed.
  # Qt's warnings about damaged settings files would drown the report.
  if QT_LOGGING_RULES='*.debug=false;*.warning=false' "$build/$target" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" "$work" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E "^Done [0-9]+ runs" "$log" || tail -n 1 "$log"
  else
    echo "fuzz smoke: $target FAILED; the last lines of $log:" >&2
    tail -n 80 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz smoke: failing targets: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz smoke: all ${#targets[@]} targets ran clean"
