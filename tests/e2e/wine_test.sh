#!/bin/bash
# Runs an end-to-end test with the Windows program under Wine:
#   wine_test.sh EXE TEST ARGS...
# e.g. wine_test.sh EXE window_test.sh HELPER NNET OUTDIR, or
# wine_test.sh EXE no_data_test.sh HELPER OUTDIR. Every run has a new Wine
# prefix of its own, of WINEARCH's architecture (win32 unless set), as a
# fresh machine has it (the test makes it with wineboot on its display),
# removed at the end with its Wine server. A missing
# program fails the test, unless NN_ALLOW_MISSING_WIN32=1 lets it be skipped
# (exit 77).
exe=$1
shift
if [ ! -f "$exe" ]; then
  if [ "${NN_ALLOW_MISSING_WIN32:-0}" = 1 ]; then
    echo "SKIP: $exe is missing (build the win32 or win64 preset)"
    exit 77
  fi
  echo "FAIL: $exe is missing; build its preset (win32 or win64) first" >&2
  exit 1
fi
test_script=$1
shift

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/nn-wineprefix.XXXXXX") || exit 1
export WINEPREFIX WINEARCH=${WINEARCH:-win32} WINEDEBUG=${WINEDEBUG:--all}
cleanup() {
  # The server writes the registry as it ends: wait for it before removing.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

bash "$test_script" "$@" wine "$exe" || exit 1
# The window test: line endings aside, the same progress lines as the Linux
# program's run.
if [ "$(basename "$test_script")" = window_test.sh ]; then
  outdir=$3
  linux=$outdir/../linux/progress.txt
  if [ -f "$linux" ]; then
    diff "$linux" "$outdir/progress.txt" >/dev/null ||
      { echo "FAIL: progress lines differ from the Linux program's" >&2; exit 1; }
    echo "PASS: the same progress lines as the Linux program"
  fi
fi
