#!/usr/bin/env bash
# Starts a private PulseAudio server with a virtual speaker (a null sink) and a virtual
# microphone (a null source), so calls can be walked through on a machine with no sound
# card (Xvfb, CI). The app needs no change: point it at the server with PULSE_SERVER.
#
#   scripts/virtual-audio.sh start DIR   starts the server, its socket at DIR/native, and
#                                        prints the line to export (PULSE_SERVER=unix:DIR/native)
#   scripts/virtual-audio.sh stop DIR    stops the server started for DIR
#   scripts/virtual-audio.sh list DIR    lists its sinks and sources
#
# The packages come from scripts/install-deps.sh (pulseaudio, pulseaudio-utils).
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|list DIR" >&2
  exit 2
fi
for tool in pulseaudio pactl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing: run scripts/install-deps.sh" >&2
    exit 1
  fi
done

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
socket="$dir/native"
pidfile="$dir/pulseaudio.pid"
export PULSE_SERVER="unix:$socket"

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

case "$cmd" in
  start)
    if running; then
      echo "PULSE_SERVER=$PULSE_SERVER"
      exit 0
    fi
    # The server keeps its state and cookie inside DIR, away from any user's own server.
    mkdir -p "$dir/state" "$dir/runtime"
    chmod 700 "$dir/runtime"
    cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=virtual_speaker sink_properties=device.description=Virtual_Speaker
load-module module-null-source source_name=virtual_mic description=Virtual_Microphone
set-default-sink virtual_speaker
set-default-source virtual_mic
EOF
    # -n: none of the system's default modules (no hardware probing, no D-Bus, no X11 bell).
    HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/state" \
      pulseaudio -n --file="$dir/server.pa" --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --disallow-exit=no --log-target=file:"$dir/pulseaudio.log" &
    echo $! >"$pidfile"
    # Wait until the server answers (at most 10 s).
    for _ in $(seq 1 100); do
      if pactl info >/dev/null 2>&1; then
        echo "PULSE_SERVER=$PULSE_SERVER"
        exit 0
      fi
      if ! running; then break; fi
      sleep 0.1
    done
    echo "the sound server did not start; see $dir/pulseaudio.log" >&2
    exit 1
    ;;
  stop)
    if running; then
      kill "$(cat "$pidfile")"
    fi
    rm -f "$pidfile"
    ;;
  list)
    pactl list short sinks
    pactl list short sources
    ;;
  *)
    echo "usage: $0 start|stop|list DIR" >&2
    exit 2
    ;;
esac
