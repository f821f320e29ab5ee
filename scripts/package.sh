#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program and what it
# loads (no tests, no benchmarks) in a build folder of its own, packaged by
# CPack with every program and library stripped and the dependencies worked
# out by dpkg-shlibdeps. No debug package: a Release build has nothing for one.
#
#   scripts/package.sh [--build-dir DIR] [-j N]
#
# The build folder is build-package/ unless --build-dir names another; a
# second run builds only what changed. Installs the Debian packages the
# build needs when they are missing (scripts/setup.sh --package). Prints the
# package's path on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-package"
jobs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    -j) jobs=(-j "$2"); shift 2 ;;
    -j*) jobs=(-j "${1#-j}"); shift ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
"$here/scripts/setup.sh" --package --build-dir "$build" "${jobs[@]}" >/dev/null
cd "$build"
rm -f ./*.deb
cpack -G DEB >&2
deb=(./*.deb)
[ -f "${deb[0]}" ] || { echo "package.sh: cpack wrote no package into $build" >&2; exit 1; }
echo "$build/${deb[0]#./}"
