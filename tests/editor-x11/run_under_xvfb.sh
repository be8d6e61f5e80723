#!/usr/bin/env bash
# Runs a command on a private X server and session bus, so the test needs no
# running desktop. Xvfb picks a free display itself (-displayfd).
set -euo pipefail
shot_dir=$1
shift
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset \
     >"$shot_dir/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
read -r -t 20 display <&"$display_fd"
export DISPLAY=:$display
unset WAYLAND_DISPLAY
dbus-run-session -- "$@"
