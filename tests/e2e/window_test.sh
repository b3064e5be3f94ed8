#!/bin/bash
# End-to-end run of the program's window on a private Xvfb display:
#   window_test.sh HELPER NNET OUTDIR PROGRAM [ARGS...]
# PROGRAM is neuralnetwork, or wine with NeuralNetwork.exe as its argument.
# The training file holds one record of each of groups 0 to 3, all with the
# same picture, so four groups train; the program runs four training workers
# (NN_TRAINING_THREADS, unless the caller set it) and must print the lines of
# `nnet train --jobs 1` byte for byte. Started again from the networks that
# `nnet train --save` wrote, it must print the same lines, show the same
# picture on Tab and the same answer on Enter. Started from a file that is
# no networks file, it must end with status 1 before any window, saying why
# on standard error (the Windows build also in a message box, which is
# dismissed).
set -u
helper=$1 nnet=$2 outdir=$3
shift 3
program=("$@")
title="Neural Network Number Recognition"

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"

work=$(mktemp -d)
xvfb_pid="" program_pid="" nnet_pid=""
cleanup() {
  for pid in $program_pid $nnet_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work" || fail "Xvfb did not start"

capture() { xwd -root -silent | convert xwd:- -depth 8 "ppm:$1"; }
record_pixels() { capture "$work/now.ppm" && "$helper" record-pixels "$work/now.ppm" "$work/data/train.bin"; }
shows_record() { local n; n=$(record_pixels) && [ "$n" -ge 10000 ]; }
shows_no_record() { local n; n=$(record_pixels) && [ "$n" -eq 0 ]; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }
# close_and_wait WHAT: asks the window to close; the program must then end
# with status 0.
close_and_wait() {
  "$helper" close "$title" || fail "cannot ask the window to close"
  for _ in $(seq 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the close request"
  wait "$program_pid"
  local status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status$1"
}


mkdir -p "$work/data" "$outdir"
"$helper" fixture "$work/data/train.bin" 4 || fail "cannot write the training file"
(cd "$work" && "$nnet" train --data data/train.bin --jobs 1 --save networks.bin >"$work/expected.txt") &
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
# Where the window is on the screen ("X Y"); a later run may place it
# elsewhere.
window_origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'; }
read -r first_x first_y <<<"$(window_origin "$window")"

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

close_and_wait ""

tr -d '\r' <"$work/out.txt" >"$outdir/progress.txt"
diff "$work/expected.txt" "$outdir/progress.txt" >"$work/diff.txt" ||
  fail "progress lines differ from nnet train: $(head -n 5 "$work/diff.txt")"
echo "PASS: $(wc -l <"$outdir/progress.txt") progress lines, screenshot in $outdir"

# Again from the saved networks: the same lines, the same picture after Tab
# (the random source is where training left it) and the same text line
# after Enter, pixel for pixel.
mv "$work/out.txt" "$work/trained-out.txt"
cp "$work/picture.ppm" "$work/trained-picture.ppm"
cp "$work/b.ppm" "$work/trained-before.ppm"
cp "$work/c.ppm" "$work/trained-answer.ppm"
(cd "$work" && exec "${program[@]}" --networks networks.bin >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!
window=$(timeout 120 xdotool search --sync --name "^$title\$" | head -n1)
[ -n "$window" ] || fail "no window from the saved networks"
read -r x y <<<"$(window_origin "$window")"
# Where this run's client area is, from how far its window moved.
left2=$((left + x - first_x)) top2=$((top + y - first_y))
same_as() { ! "$helper" differs "$1" "$2" "$left" "$top" "$width" "$3" "$left2" "$top2"; }
wait_for 300 lines_out || fail "the program never printed the saved progress lines"
# Ready once the text line reads as it did in the cleared picture after
# training.
ready_text() { capture "$work/now.ppm" && same_as "$work/blank.ppm" "$work/now.ppm" 24; }
wait_for 60 ready_text || fail "the program never became ready (saved networks)"
keys Tab
wait_for 60 shows_record || fail "the record never showed after Tab (saved networks)"
same_as "$work/trained-picture.ppm" "$work/now.ppm" "$height" ||
  fail "Tab showed another picture than after training"
keys space
wait_for 60 shows_no_record || fail "Space did not clear the picture (saved networks)"
keys Tab
wait_for 60 shows_record || fail "Tab did not show the record again (saved networks)"
# The text line as it was before Enter, then changed by it.
before_enter() { capture "$work/b.ppm" && same_as "$work/trained-before.ppm" "$work/b.ppm" 24; }
wait_for 60 before_enter || fail "the text line changed before Enter (saved networks)"
keys Return
answered() { capture "$work/c.ppm" && same_as "$work/trained-answer.ppm" "$work/c.ppm" 24; }
wait_for 60 answered || fail "Enter gave another answer than after training"
close_and_wait " (saved networks)"
tr -d '\r' <"$work/out.txt" | diff "$work/expected.txt" - >"$work/diff.txt" ||
  fail "progress lines from the saved networks differ: $(head -n 5 "$work/diff.txt")"
echo "PASS: from the saved networks, the same lines, Tab picture and answer"

# A file that is no networks file: said on standard error, and status 1
# without the program's window. The Windows build also shows the reason in a
# message box of the window's title, which is dismissed.
(cd "$work" && exec "${program[@]}" --networks data/train.bin >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!
windows() { xdotool search --name "^$title\$" 2>/dev/null; }
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
if [ "${program[0]}" = wine ]; then
  has_box() { [ -n "$(windows)" ]; }
  wait_for 120 has_box || fail "no message box for the bad networks file"
  box=$(windows | head -n1)
  [ "$(windows | wc -l)" -eq 1 ] || fail "a window besides the message box"
  [ "$(xwininfo -id "$box" | awk '/Width:/ {print $2}')" -lt 500 ] || fail "a window, not a box"
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key --window "$box" Return
  wait_for 60 ended || fail "the program did not end after its message box"
else
  until ended; do
    [ -z "$(windows)" ] || fail "a window opened for a bad networks file"
    sleep 0.1
  done
fi
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 1 ] || fail "exit status $status for a bad networks file"
[ -z "$(windows)" ] || fail "a window is left after a bad networks file"
expected_err="NeuralNetwork: data/train.bin: a training file, not a networks file"
tr -d '\r' <"$work/err.txt" | grep -qxF "$expected_err" ||
  fail "standard error for a bad networks file: $(head -n 3 "$work/err.txt")"
[ ! -s "$work/out.txt" ] || fail "progress lines for a bad networks file"
echo "PASS: a bad networks file ends the program with status 1 before any window"
