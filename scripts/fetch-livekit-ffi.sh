#!/usr/bin/env bash
# Fetches the LiveKit client core that calls load at run time, at the one version that
# third_party/livekit-ffi/package-lock.json pins, and checks that its native file is
# really there: npm skips a missing platform package without a word and still exits 0.
set -euo pipefail

HERE=$(cd "$(dirname "$0")/.." && pwd)
DIR="$HERE/third_party/livekit-ffi"
VERSION=0.12.73
NATIVE_PKG="$DIR/node_modules/@livekit/rtc-ffi-bindings-linux-x64-gnu"
NATIVE="$NATIVE_PKG/rtc-node.linux-x64-gnu.node"

if [ "$(uname -s)-$(uname -m)" != "Linux-x86_64" ]; then
  echo "fetch-livekit-ffi: the client core is fetched only for Linux x86-64; calls cannot connect here" >&2
  exit 0
fi

(cd "$DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)

have=$(node -p "require('$NATIVE_PKG/package.json').version" 2>/dev/null || true)
if [ "$have" != "$VERSION" ] || [ ! -s "$NATIVE" ]; then
  echo "fetch-livekit-ffi: $NATIVE at version $VERSION is missing (found '${have:-nothing}')" >&2
  exit 1
fi
echo "fetch-livekit-ffi: client core $VERSION at $NATIVE"
