#!/usr/bin/env bash
# The main job: sets up and builds everything, then downloads a reader. With
# no arguments it downloads the built-in simulated reader; any arguments are
# passed to `orvik` as they are (for a real reader: download --device /dev/ttyUSB0).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$("$here/scripts/setup.sh" --main | tail -n 1)
orvik="$build/bin/orvik"
if [ ! -x "$orvik" ]; then
  echo "Built everything that exists so far in $build." >&2
  echo "The orvik command-line program is not there yet: nothing to run." >&2
  exit 0
fi
if [ $# -eq 0 ]; then
  set -- download --simulate
fi
exec "$orvik" "$@"
