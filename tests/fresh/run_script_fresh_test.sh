#!/bin/bash
# ./run.sh on a fresh minimal Debian 12, as a new user's first command:
#   run_script_fresh_test.sh NNET HELPER OUTDIR
# The project's files (those git keeps, as they are in the work tree) are
# copied into a new root made with debootstrap, with a training file of one
# record for each of groups 0 and 1. run.sh runs there as root, so it
# installs its own packages and builds the program; the window appears on a
# private Xvfb display of this machine. It must train both groups with the
# progress lines of this machine's `nnet train`, show the record on Tab,
# answer on Enter and end with status 0 when the window is closed.
# Exit 77 when no fresh root can be made here (not root, no debootstrap, the
# package source out of reach).
set -u
nnet=$1 helper=$2 outdir=$3
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
title="Neural Network Number Recognition"
source "$here/fresh_root.sh"
source "$repo/tests/e2e/private_display.sh"
source "$repo/tests/e2e/window_steps.sh"

why=$(fresh_root_available) || { echo "SKIP: $why"; exit 77; }

begin_fresh_test "$outdir"
log=$work/run.log

make_fresh_root "$root" || fail "no fresh Debian root"
project=$root/root/project
mkdir -p "$project"
copy_project "$repo" "$project" || fail "cannot copy the project"
mkdir -p "$project/data"
"$helper" fixture "$project/data/train.bin" 2 || fail "cannot write the training file"
"$nnet" train --data "$project/data/train.bin" --jobs 1 >"$work/expected.txt" 2>/dev/null ||
  fail "nnet train failed here"

start_private_display "$work" || fail "Xvfb did not start"
in_root "$root" bash -c 'cd /root/project && exec ./run.sh' </dev/null >"$log" 2>&1 &
run_pid=$!

# Installing the packages and building take most of the time.
window=$(find_window "$run_pid" "$title" 5400) || fail "$window"
echo "window $window on $DISPLAY"

running() { kill -0 "$run_pid" 2>/dev/null; }
lines_out() { [ "$(grep -c '^case ' "$log")" -ge "$(wc -l <"$work/expected.txt")" ]; }
wait_for 1800 lines_out || fail "the program never printed all the progress lines"
why=$(tab_and_enter) || fail "$why"
[ "$("$helper" record-pixels "$work/tab-later.ppm" "$project/data/train.bin")" -ge 10000 ] ||
  fail "Tab did not show the record"

"$helper" close "$title" || fail "cannot ask the window to close"
ended() { ! running; }
wait_for 120 ended || fail "run.sh did not end after the window was closed"
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "run.sh ended with status $status"
grep '^case ' "$log" | diff "$work/expected.txt" - >"$work/diff.txt" ||
  fail "progress lines differ from nnet train here: $(head -n 5 "$work/diff.txt")"
convert "$work/enter.ppm" "$outdir/answer.png"
cp "$log" "$outdir/run.log"
echo "PASS: run.sh on a fresh Debian 12 installed, built, trained $(wc -l <"$work/expected.txt") progress lines and answered Tab and Enter"
