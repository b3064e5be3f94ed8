#!/usr/bin/env bash
# Builds every configuration and runs every test: Linux release, Linux debug
# with sanitizers, 32-bit and 64-bit Windows under Wine, the fuzz targets,
# and the web page (its kernels under Node, the page in headless Chromium).
# On a fresh Debian 12 machine it first installs what is missing (as root).
set -euo pipefail
cd "$(dirname "$0")"

# --- Prerequisites ----------------------------------------------------------
source setup/ensure_packages.sh
ensure_packages run test web || exit 1

JOBS=$(nproc)
declare -a STAGE_NAMES=() STAGE_RESULTS=()

# stage NAME COMMAND...: runs one stage, records pass, fail or skipped (its
# status 77), never aborts.
stage() {
  local name=$1
  shift
  echo
  echo "=== $name"
  local status=0
  "$@" || status=$?
  case $status in
    0) STAGE_RESULTS+=(pass) ;;
    77) STAGE_RESULTS+=(skipped) ;;
    *) STAGE_RESULTS+=(FAIL) ;;
  esac
  STAGE_NAMES+=("$name")
}

configureAndBuild() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "$JOBS"
}

# Wine keeps its state in prefixes of our own under build/, never in ~/.wine:
# build/wine, 32-bit, for the 32-bit Windows build and the Linux tests that
# run it, and build/wine64, 64-bit, for the 64-bit Windows build. Each is
# made on first use, with its architecture named: a new prefix is 64-bit by
# default once 64-bit Wine is installed.
export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/wine"
WINE64_PREFIX="$PWD/build/wine64"
prepareWinePrefix() {  # prefix, win32 or win64
  if [[ ! -f $1/system.reg ]]; then
    mkdir -p "$(dirname "$1")"
    WINEPREFIX=$1 WINEARCH=$2 wineboot -i >/dev/null 2>&1 || return 1
    WINEPREFIX=$1 wineserver -w || true
  fi
}
prepareWine() {
  prepareWinePrefix "$WINEPREFIX" win32 && prepareWinePrefix "$WINE64_PREFIX" win64
}
# The test programs run side by side (-j): each test writes only into a folder
# of its own, named by its process id and its name, and the end-to-end tests
# ask to run alone (RUN_SERIAL). Under Wine they share one prefix and one
# wineserver, which serves several programs at once; the prefix is made
# before any of them starts.
winTests() { prepareWine && ctest --preset win32 -j "$JOBS"; }
win64Tests() { prepareWine && ctest --preset win64 -j "$JOBS"; }

# The Linux end-to-end tests use the Windows program, so every configuration
# is built before any tests run.
stage "build release" configureAndBuild release
stage "package release" cmake --build --preset release --target package
stage "build debug" configureAndBuild debug
stage "build win32" configureAndBuild win32
stage "build win64" configureAndBuild win64
# The one Windows installer (the win32 build's) holds the 64-bit programs
# too: both builds come first.
stage "package win64" cmake --build --preset win64 --target package
stage "package win32" cmake --build --preset win32 --target package
stage "build fuzz" configureAndBuild fuzz
stage "build web" configureAndBuild web

# The release tests run some Windows programs under Wine too (in this prefix).
stage "prepare Wine" prepareWine
stage "test release" ctest --preset release -j "$JOBS"
stage "test debug" ctest --preset debug -j "$JOBS"
stage "test win32 (Wine)" winTests
stage "test win64 (Wine)" win64Tests
stage "test fuzz" ctest --preset fuzz -j "$JOBS"
# The page's test compares with the release build's nnet and e2e_helper.
stage "test web" ctest --preset web -j "$JOBS"
# run.sh as a new user's first command, on a minimal Debian 12 made here:
# only as root, and only where the package source can be reached.
stage "fresh Debian 12" bash tests/fresh/run_script_fresh_test.sh build/release/tools/nnet \
  build/release/tests/e2e/e2e_helper build/fresh/run-script

echo
echo "=== Summary"
status=0
for i in "${!STAGE_NAMES[@]}"; do
  printf '  %-20s %s\n' "${STAGE_NAMES[$i]}" "${STAGE_RESULTS[$i]}"
  if [[ ${STAGE_RESULTS[$i]} == FAIL ]]; then status=1; fi
done
if ((status == 0)); then echo "All stages passed."; else echo "Some stages FAILED."; fi
exit "$status"
