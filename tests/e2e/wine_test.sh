#!/bin/bash
# Runs the window test with the Windows program under Wine:
#   wine_test.sh EXE WINDOW_TEST HELPER NNET OUTDIR
# A missing program fails the test, unless NN_ALLOW_MISSING_WIN32=1 lets it
# be skipped (exit 77).
exe=$1
shift
if [ ! -f "$exe" ]; then
  if [ "${NN_ALLOW_MISSING_WIN32:-0}" = 1 ]; then
    echo "SKIP: $exe is missing (build the win32 preset)"
    exit 77
  fi
  echo "FAIL: $exe is missing; build the win32 preset first" >&2
  exit 1
fi
window_test=$1
shift
outdir=$3
bash "$window_test" "$@" wine "$exe" || exit 1
# Line endings aside, the same progress lines as the Linux program's run.
linux=$outdir/../linux/progress.txt
if [ -f "$linux" ]; then
  diff "$linux" "$outdir/progress.txt" >/dev/null ||
    { echo "FAIL: progress lines differ from the Linux program's" >&2; exit 1; }
  echo "PASS: the same progress lines as the Linux program"
fi
