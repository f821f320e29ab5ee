#!/usr/bin/env bash
# One set-up path for a fresh Debian machine: installs the Debian packages the
# build needs when they are missing, then configures and builds.
#
#   scripts/setup.sh [--main | --package | --sanitize | --fuzz] [--build-dir DIR] [-j N]
#
# With no kind, builds everything with the tests and benchmarks (the test
# command). --main installs and builds only what the main job needs: the
# orvik program, the control library and the manual page. --package builds
# the same as a Release build, with what CPack's Debian package needs
# (scripts/package.sh makes the package from it). --sanitize builds
# the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ (without the benchmarks). --fuzz only installs the fuzzing
# toolchain (clang and its runtime) for .ci/fuzz, and builds nothing.
# -j N (or JOBS=N) sets the number of build jobs (default: every core).
# Warnings are errors (ORVIK_WERROR) in every build, the sanitizer's too;
# ORVIK_WERROR=OFF in the environment shows them only, for a compiler newer
# than the tree knows.
#
# Prints the build directory on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
sanitize=OFF
werror=ON
bench=ON
tests=ON
kind=tests
build_type=
jobs=${JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case "$1" in
    --main) kind=main; tests=OFF; bench=OFF; shift ;;
    --package) kind=package; tests=OFF; bench=OFF; build_type=Release; shift ;;
    --sanitize) kind=tests; sanitize=ON; bench=OFF; build="$here/build-sanitize"; shift ;;
    --fuzz) kind=fuzz; shift ;;
    --build-dir) build="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# What building the program takes; what the tests add (the database servers
# and Xvfb they start, systemd-analyze and man for the service unit, dpkg-dev
# for the Debian package, clang-format for the code layout); what a package
# adds (dpkg-shlibdeps, which works out its dependencies, and file, with which
# CPack finds the programs and libraries to give it); what the fuzz build adds
# (clang, its libFuzzer runtime).
main_packages=(cmake ninja-build g++ pkg-config libpng-dev libcli11-dev nlohmann-json3-dev console-setup-linux
               libsqlite3-dev libpq-dev
               libmicrohttpd-dev  # the web server of orvik serve and watch --http
               libsystemd-dev  # sd_notify: the watch tells systemd it is ready (optional: without it, Type=exec)
               libxcb1-dev libxcb-xtest0-dev)  # the X display of --window
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev sqlite3 postgresql
               xvfb  # the tests of --window under Xvfb
               chromium python3-prometheus-client  # the web view's browser and metrics tests
               systemd man-db dpkg-dev file  # the service unit's and the Debian package's tests
               clang-format)  # the code layout's test
package_packages=(dpkg-dev file)
fuzz_packages=(clang libclang-rt-dev)
case "$kind" in
  main) packages=("${main_packages[@]}") ;;
  package) packages=("${main_packages[@]}" "${package_packages[@]}") ;;
  tests) packages=("${main_packages[@]}" "${test_packages[@]}") ;;
  fuzz) packages=("${fuzz_packages[@]}") ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: installing packages takes root, and sudo is not installed; as root, run" >&2
      echo "  apt-get update && apt-get install ${missing[*]}" >&2
      echo "then run this command again." >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  # Another set-up (or apt) at work holds dpkg's lock: wait for it, up to 10 minutes.
  "${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600 >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >&2
fi

[ "$kind" = fuzz ] && exit 0

release_flags=()
if [ "$kind" = package ]; then
  # Debian's own build flags for a package (stack protector, fortified
  # functions, read-only relocations) at -O2, without debug information: no
  # debug package carries it.
  flags() { dpkg-buildflags --get "$1" | sed -e 's/\(^\| \)-g\( \|$\)/ /g'; }
  export CFLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
         LDFLAGS="$(flags LDFLAGS)"
  release_flags=(-DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG")
fi

# The sanitizer build is for the tests; the benchmarks measure the plain build.
cmake -S "$here" -B "$build" -G Ninja -DORVIK_SANITIZE="$sanitize" -DORVIK_BUILD_TESTS="$tests" \
  -DORVIK_BUILD_BENCH="$bench" -DORVIK_WERROR="${ORVIK_WERROR:-$werror}" ${build_type:+-DCMAKE_BUILD_TYPE="$build_type"} "${release_flags[@]}" >&2
if [ "$kind" = main ]; then
  cmake --build "$build" -j"$jobs" --target orvik orvik_control orvik_man_page >&2
else
  cmake --build "$build" -j"$jobs" >&2
fi
echo "$build"
