#!/bin/bash
# End-to-end run of the program's window on a private Xvfb display:
#   window_test.sh HELPER NNET OUTDIR PROGRAM [ARGS...]
# PROGRAM is neuralnetwork, or wine with NeuralNetwork.exe as its argument.
# The training file holds one record of each of groups 0 to 3, all with the
# same picture, so four groups train; the program runs four training workers
# (NN_TRAINING_THREADS, unless the caller set it) and must print the lines of
# `nnet train --jobs 1` byte for byte.
set -u
helper=$1 nnet=$2 outdir=$3
shift 3
program=("$@")
title="Neural Network Number Recognition"

fail() { echo "FAIL: $*" >&2; exit 1; }
# wait_for SECONDS COMMAND...: poll until the command succeeds.
wait_for() {
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.2
  done
}

work=$(mktemp -d)
xvfb_pid="" program_pid="" nnet_pid=""
cleanup() {
  for pid in $program_pid $nnet_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

capture() { xwd -root -silent | convert xwd:- -depth 8 "ppm:$1"; }
record_pixels() { capture "$work/now.ppm" && "$helper" record-pixels "$work/now.ppm" "$work/data/train.bin"; }
shows_record() { local n; n=$(record_pixels) && [ "$n" -ge 10000 ]; }
shows_no_record() { local n; n=$(record_pixels) && [ "$n" -eq 0 ]; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }

mkdir -p "$work/data" "$outdir"
"$helper" fixture "$work/data/train.bin" 4 || fail "cannot write the training file"
(cd "$work" && "$nnet" train --data data/train.bin --jobs 1 >"$work/expected.txt") &
nnet_pid=$!

if [ "${program[0]}" = wine ] && [ ! -f "${WINEPREFIX:?}/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
fi
export NN_TRAINING_THREADS=${NN_TRAINING_THREADS:-4}
(cd "$work" && exec "${program[@]}" >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!

window=$(timeout 120 xdotool search --sync --name "^$title\$" | head -n1)
[ -n "$window" ] || fail "no window titled \"$title\""
echo "window $window on $DISPLAY"

# Once the first progress line is out, the first tick is training group 0.
# Keys pressed while training, none of which may end the program or draw a
# random number (a Tab would change the weights of the groups after it).
wait_for 900 test -s "$work/out.txt" || fail "no progress line"
keys a b Escape 1 F5 Left BackSpace space a
# Training is over once every expected line is out.
wait "$nnet_pid" || fail "nnet train failed"
nnet_pid=""
lines_out() { [ "$(tr -d '\r' <"$work/out.txt" | wc -l)" -ge "$(wc -l <"$work/expected.txt")" ]; }
wait_for 900 lines_out || fail "the program never printed all the progress lines"
keys Tab
wait_for 900 shows_record || fail "the record never showed after Tab"
cp "$work/now.ppm" "$work/picture.ppm"

keys space
wait_for 60 shows_no_record || fail "Space did not clear the picture"
cp "$work/now.ppm" "$work/blank.ppm"
rect=$("$helper" check-picture "$work/picture.ppm" "$work/blank.ppm" "$work/data/train.bin") ||
  fail "the picture on screen is wrong"
read -r left top width height <<<"$rect"

# Classify: with every network trained the text line changes on Enter.
keys Tab
wait_for 60 shows_record || fail "Tab did not show the record again"
stable_text() {
  capture "$work/a.ppm"; sleep 1; capture "$work/b.ppm"
  ! "$helper" differs "$work/a.ppm" "$work/b.ppm" "$left" "$top" "$width" 24
}
wait_for 60 stable_text || fail "the text line keeps changing"
keys Return
text_changed() { capture "$work/c.ppm" && "$helper" differs "$work/b.ppm" "$work/c.ppm" "$left" "$top" "$width" 24; }
wait_for 60 text_changed || fail "Enter did not change the text line"
convert "$work/c.ppm" -crop "${width}x${height}+${left}+${top}" +repage "$outdir/screenshot.png"

"$helper" close "$title" || fail "cannot ask the window to close"
for _ in $(seq 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the close request"
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"

tr -d '\r' <"$work/out.txt" >"$outdir/progress.txt"
diff "$work/expected.txt" "$outdir/progress.txt" >"$work/diff.txt" ||
  fail "progress lines differ from nnet train: $(head -n 5 "$work/diff.txt")"
echo "PASS: $(wc -l <"$outdir/progress.txt") progress lines, screenshot in $outdir"
