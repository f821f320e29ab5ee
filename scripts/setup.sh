#!/usr/bin/env bash
# One set-up path for a fresh Debian machine: installs the Debian packages the
# build needs when they are missing, then configures and builds.
#
#   scripts/setup.sh [--sanitize] [--build-dir DIR]
#
# --sanitize builds the tests with AddressSanitizer and UndefinedBehavior-
# Sanitizer into build-sanitize/ (without the benchmarks).
#
# Prints the build directory on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
sanitize=OFF
bench=ON
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON; bench=OFF; build="$here/build-sanitize"; shift ;;
    --build-dir) build="$2"; shift 2 ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          libcli11-dev nlohmann-json3-dev console-setup-linux clang libclang-rt-14-dev
          libsqlite3-dev sqlite3 libpq-dev postgresql
          libxcb1-dev libxcb-xtest0-dev xvfb)  # the X display of --window, and its tests under Xvfb
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi

# The sanitizer build is for the tests; the benchmarks measure the plain build.
cmake -S "$here" -B "$build" -G Ninja -DORVIK_SANITIZE="$sanitize" -DORVIK_BUILD_BENCH="$bench" >&2
cmake --build "$build" -j"$(nproc)" >&2
echo "$build"
