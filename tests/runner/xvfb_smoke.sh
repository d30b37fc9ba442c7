#!/usr/bin/env bash
# A look at the program on a real (virtual) desktop: starts it under Xvfb with a window
# manager and a tray, takes screenshots while it shows its window, after the window was
# closed into the tray, with the tray menu open, and checks that quitting from the tray
# menu ends it. Not run by ctest; run by hand:
#   xvfb-run -a -s "-screen 0 1280x800x24" tests/runner/xvfb_smoke.sh build/bin/zindle /tmp/zindle-smoke
set -euo pipefail
PROGRAM=$(realpath "${1:-build/bin/zindle}")
OUT=${2:-/tmp/zindle-smoke}
mkdir -p "$OUT"
WORK=$(mktemp -d)
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
LOCALE=${SMOKE_LOCALE:-zh_CN.UTF-8}
unset QT_QPA_PLATFORM

fail() { echo "FAIL: $*" >&2; exit 1; }
shot() { import -window root "$OUT/$1.png"; echo "screenshot: $OUT/$1.png"; }
# The main window's id (by its title), and whether it is shown.
main_window() { xwininfo -root -tree | grep -F '"Zindle 测试": ("zindle"' | awk '{print $1}' | head -1 || true; }
shown() { xwininfo -id "$1" | grep -q 'IsViewable'; }

openbox >/dev/null 2>&1 &
sleep 0.5
trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --transparent false --tint 0x333333 >/dev/null 2>&1 &
sleep 0.5

LC_ALL=$LOCALE "$PROGRAM" >"$OUT/zindle.log" 2>&1 &
PID=$!
for _ in $(seq 1 50); do WIN=$(main_window); [ -n "$WIN" ] && shown "$WIN" && break; sleep 0.1; done
[ -n "$WIN" ] && shown "$WIN" || fail "the window did not appear"
sleep 1
shot 1-window
TRAY_ICON=$(xwininfo -root -tree | awk '/"panel"/{p=1} p && /\("zindle"/{print $1; exit}' || true)
[ -n "$TRAY_ICON" ] || fail "no tray icon docked in the tray"
echo "window $WIN, tray icon $TRAY_ICON"

# Close the window the way a user does: it hides into the tray, the program keeps running.
xdotool windowactivate --sync "$WIN" key --clearmodifiers alt+F4
sleep 1
kill -0 $PID 2>/dev/null || fail "closing the window ended the program"
shown "$WIN" && fail "the window is still shown after closing"
shot 2-closed-to-tray

# A left click on the tray icon shows the window again.
xdotool mousemove --window "$TRAY_ICON" 10 15 click 1
sleep 1
shown "$WIN" || fail "a click on the tray icon did not show the window"
shot 3-shown-from-tray

# The tray menu: open it, look at it, choose its last item (quit).
xdotool mousemove --window "$TRAY_ICON" 10 15 click 3
sleep 1
shot 4-tray-menu
xdotool key Up Return
for _ in $(seq 1 50); do kill -0 $PID 2>/dev/null || break; sleep 0.1; done
kill -0 $PID 2>/dev/null && fail "quitting from the tray menu did not end the program"
wait $PID && RC=0 || RC=$?
[ "$RC" = 0 ] || fail "the program ended with code $RC"
grep -q '^Window=' "$XDG_CONFIG_HOME/Zindle Test.conf" || fail "the window placement was not saved"
[ -f "$XDG_DATA_HOME/applications/zindle-test.desktop" ] || fail "the URL scheme was not registered"
echo "PASS: window, close to tray, show from tray, quit from the tray menu"
rm -rf "$WORK"
