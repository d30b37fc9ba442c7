#!/usr/bin/env bash
# Starts the local service with its demo accounts, then the app pointed at it, and
# stops the service when the app exits.
set -euo pipefail
BUILD=${1:-build}
PORT=${ZINDLE_DEV_PORT:-10080}
DATA=${ZINDLE_DEV_DATA:-$HOME/.local/share/zindle-devserver}

mkdir -p "$DATA"
"$BUILD/bin/zindle-devserver" --port "$PORT" --data "$DATA" --demo &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true; wait $SERVER 2>/dev/null || true' EXIT

# Wait until the service answers (at most 10 s).
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  if ! kill -0 $SERVER 2>/dev/null; then echo "the local service did not start" >&2; exit 1; fi
  sleep 0.1
done

# The app (a development build) talks to the service on the same port.
export ZINDLE_API_ROOT="http://127.0.0.1:$PORT"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running under xvfb-run." >&2
  xvfb-run -a "$BUILD/bin/zindle"
else
  "$BUILD/bin/zindle"
fi
