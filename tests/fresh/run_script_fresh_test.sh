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

why=$(fresh_root_available) || { echo "SKIP: $why"; exit 77; }

work=$(mktemp -d)
root=$work/root
xvfb_pid="" run_pid=""
mkdir -p "$outdir"
rm -f "$outdir"/failed-*.png
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  remove_root "$root"
  rm -rf "$work"
}
trap cleanup EXIT
# fail WHAT: says what went wrong, with the end of run.sh's output and the
# captures it was looking at, which stay in OUTDIR.
fail() {
  local kept=() capture
  for capture in "$work"/*.ppm; do
    [ -f "$capture" ] || continue
    convert "$capture" "$outdir/failed-$(basename "$capture" .ppm).png" &&
      kept+=("$outdir/failed-$(basename "$capture" .ppm).png")
  done
  [ -f "$work/run.log" ] && cp "$work/run.log" "$outdir/run.log" && tail -n 20 "$work/run.log" >&2
  echo "FAIL: $*${kept:+ (captures: ${kept[*]})}" >&2
  exit 1
}

make_fresh_root "$root" || fail "no fresh Debian root"
project=$root/root/project
mkdir -p "$project"
copy_project "$repo" "$project" || fail "cannot copy the project"
mkdir -p "$project/data"
"$helper" fixture "$project/data/train.bin" 2 || fail "cannot write the training file"
"$nnet" train --data "$project/data/train.bin" --jobs 1 >"$work/expected.txt" 2>/dev/null ||
  fail "nnet train failed here"

start_private_display "$work" || fail "Xvfb did not start"
in_root "$root" bash -c 'cd /root/project && exec ./run.sh' </dev/null >"$work/run.log" 2>&1 &
run_pid=$!

running() { kill -0 "$run_pid" 2>/dev/null; }
has_window() {
  running || fail "run.sh ended before its window appeared"
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)
  [ -n "$window" ]
}
# Installing the packages and building take most of the time.
wait_for 5400 has_window || fail "no window within 90 minutes"
echo "window $window on $DISPLAY"

lines_out() { [ "$(grep -c '^case ' "$work/run.log")" -ge "$(wc -l <"$work/expected.txt")" ]; }
wait_for 1800 lines_out || fail "the program never printed all the progress lines"

capture() { xwd -root -silent | convert xwd:- -depth 8 "ppm:$1"; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }
read -r width height <<<"$(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')"
# The screen stays the same for a second: the ticks of the groups without
# records are over, or a key has had its effect.
stable() {
  capture "$work/$1.ppm" && sleep 1 && capture "$work/$1-later.ppm" &&
    ! "$helper" differs "$work/$1.ppm" "$work/$1-later.ppm" 0 0 "$width" "$height"
}
shows_record() {
  local n
  capture "$work/tab.ppm" && n=$("$helper" record-pixels "$work/tab.ppm" "$project/data/train.bin") &&
    [ "$n" -ge 10000 ]
}
wait_for 120 stable ready || fail "the window never settled after training"
keys Tab
wait_for 120 shows_record || fail "the record never showed after Tab"
wait_for 120 stable tab || fail "the window never settled after Tab"
# Enter changes the text line, and nothing else on the screen.
answered() { capture "$work/enter.ppm" && "$helper" differs "$work/tab-later.ppm" "$work/enter.ppm" 0 0 "$width" "$height"; }
keys Return
wait_for 120 answered || fail "Enter did not change the text line"

"$helper" close "$title" || fail "cannot ask the window to close"
ended() { ! running; }
wait_for 120 ended || fail "run.sh did not end after the window was closed"
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "run.sh ended with status $status"
grep '^case ' "$work/run.log" | diff "$work/expected.txt" - >"$work/diff.txt" ||
  fail "progress lines differ from nnet train here: $(head -n 5 "$work/diff.txt")"
convert "$work/enter.ppm" "$outdir/answer.png"
cp "$work/run.log" "$outdir/run.log"
echo "PASS: run.sh on a fresh Debian 12 installed, built, trained $(wc -l <"$work/expected.txt") progress lines and answered Tab and Enter"
