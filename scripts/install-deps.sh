#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Zindle need.
# Does nothing when all of them are present. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  # the linker: several times faster than the default on the large test executables
  mold
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-qpa-plugins
  # the widget flag that lets the lazy list show rows without a pointer query each
  qt6-base-private-dev
  qt6-websockets-dev qt6-httpserver-dev qt6-multimedia-dev qt6-svg-dev
  # more picture decoders for network pictures (WebP among them)
  qt6-image-formats-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev
  libboost-json1.81-dev libzxing-dev librlottie-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libgl-dev libxkbcommon-dev
  fonts-noto-cjk fonts-noto-color-emoji
  # the Latin face of the interface in languages written in Latin letters (Noto Sans): the CJK
  # face draws quotes and apostrophes full width
  fonts-noto-core
  # the font files of those faces are found through fontconfig (read ahead at start-up)
  libfontconfig-dev
  xvfb xauth
  # private session buses of the desktop-service tests (notifications, keep-awake)
  dbus-daemon
  # the program under Xvfb (tests/runner/xvfb_smoke.sh): window manager, tray, input, screenshots
  openbox trayer xdotool imagemagick
  # a sound server with a virtual microphone and speaker for calls under Xvfb (scripts/virtual-audio.sh)
  pulseaudio pulseaudio-utils
  # the calls' media client speaks protobuf over its C interface (lite runtime, protoc at build time)
  protobuf-compiler libprotobuf-dev
  # the fuzz targets (scripts/fuzz-smoke.sh): clang and its libFuzzer runtime
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm fetches the calls' media client (scripts/fetch-livekit-ffi.sh); a Node.js that
# brings its own npm counts.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

fetch_livekit() { bash "$(dirname "$0")/fetch-livekit-ffi.sh"; }

if [ ${#missing[@]} -eq 0 ]; then
  fetch_livekit
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_livekit
