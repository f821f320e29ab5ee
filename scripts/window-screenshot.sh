#!/usr/bin/env bash
# The README's screenshot: the window of `orvik download --simulate --window`
# in the middle of the download, taken on a virtual X server (Xvfb) and
# saved as docs/window-download.png (or the file named).
#
#   scripts/window-screenshot.sh [FILE.png]
#
# Needs a build (scripts/setup.sh); BUILD names another build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
out=${1:-$here/docs/window-download.png}
orvik=$build/bin/orvik
shot=$build/bin/x_window_shot
for tool in "$orvik" "$shot"; do
  [ -x "$tool" ] || { echo "window-screenshot: $tool is missing; build with scripts/setup.sh" >&2; exit 2; }
done
command -v Xvfb > /dev/null || { echo "window-screenshot: Xvfb is missing (Debian package xvfb)" >&2; exit 2; }

tmp=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null; rm -rf "$tmp"' EXIT
# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$tmp/display" 2> /dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || { echo "window-screenshot: Xvfb did not start" >&2; exit 1; }
display=":$(head -n 1 "$tmp/display")"

# The download takes about 12 seconds at the reader's 1200 bit/s; the
# picture is taken in its middle, while the records come in.
DISPLAY=$display "$orvik" download --simulate --window > /dev/null 2> "$tmp/orvik.err" &
download=$!
sleep 7
"$shot" "$display" "Orvik download" "$out" 5000
wait "$download" || { cat "$tmp/orvik.err" >&2; exit 1; }
echo "$out"
