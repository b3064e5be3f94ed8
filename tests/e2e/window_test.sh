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
# The client area is found on the screen in every run from the captures
# themselves, since Wine may size and place the window differently from one
# start to the next (its caption height, for one, is not the same in a new
# prefix). A failure names the captures it failed on, kept in OUTDIR as
# failed-*.png.
set -u
helper=$1 nnet=$2 outdir=$3
shift 3
program=("$@")
title="Neural Network Number Recognition"

source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
mkdir -p "$outdir"
rm -f "$outdir"/failed-*.png

capture() { xwd -root -silent | convert xwd:- -depth 8 "ppm:$1"; }
# fail MESSAGE [CAPTURE...]: keeps the captures (or, without any, the screen
# as it is now) in OUTDIR as PNG files and names them in the failure line.
fail() {
  local message=$1 kept=() ppm png
  shift
  if [ $# -eq 0 ] && [ -n "${xvfb_pid:-}" ] && kill -0 "$xvfb_pid" 2>/dev/null &&
    capture "$work/screen.ppm" 2>/dev/null; then
    set -- "$work/screen.ppm"
  fi
  for ppm in "$@"; do
    png="$outdir/failed-$(basename "$ppm" .ppm).png"
    convert "$ppm" "$png" 2>/dev/null && kept+=("$png")
  done
  [ ${#kept[@]} -eq 0 ] || message="$message (captures: ${kept[*]})"
  echo "FAIL: $message" >&2
  exit 1
}

work=$(mktemp -d)
xvfb_pid="" program_pid="" nnet_pid=""
cleanup() {
  for pid in $program_pid $nnet_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work" || fail "Xvfb did not start"

record_pixels() { capture "$work/now.ppm" && "$helper" record-pixels "$work/now.ppm" "$work/data/train.bin"; }
shows_record() { local n; n=$(record_pixels) && [ "$n" -ge 10000 ]; }
shows_no_record() { local n; n=$(record_pixels) && [ "$n" -eq 0 ]; }
keys() { timeout 60 xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }
# client_of CAPTURE: the client area of the window showing the cleared
# picture, "x y width height".
client_of() { "$helper" find-client "$1"; }
# same_text A RECT B RECT: the same text line in both client areas.
same_text() { "$helper" same-text "$1" $2 "$3" $4; }
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
# close_and_wait WHAT: asks the window to close; the program must then end
# with status 0.
close_and_wait() {
  "$helper" close "$title" || fail "cannot ask the window to close"
  wait_for 120 ended || fail "the program did not end after the close request$1"
  wait "$program_pid"
  local status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status$1"
}


mkdir -p "$work/data"
"$helper" fixture "$work/data/train.bin" 4 || fail "cannot write the training file"
(cd "$work" && "$nnet" train --data data/train.bin --jobs 1 --save networks.bin >"$work/expected.txt") &
nnet_pid=$!

if [ "${program[0]}" = wine ] && [ ! -f "${WINEPREFIX:?}/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
fi
export NN_TRAINING_THREADS=${NN_TRAINING_THREADS:-4}
(cd "$work" && exec "${program[@]}" >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!

window=$(timeout 300 xdotool search --sync --name "^$title\$" | head -n1)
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
# The lines of a group come while it trains, and the ticks take the groups
# after them (those without records too) a little later: Tab once the window
# stays the same, so that its picture has the text line that training ends
# with.
settled_trained() {
  capture "$work/trained.ppm" && sleep 1 && capture "$work/trained-later.ppm" &&
    ! "$helper" differs "$work/trained.ppm" "$work/trained-later.ppm" 0 0 100000 100000
}
wait_for 120 settled_trained || fail "the window kept changing after training" \
  "$work/trained.ppm" "$work/trained-later.ppm"
keys Tab
wait_for 900 shows_record || fail "the record never showed after Tab" "$work/now.ppm"
cp "$work/now.ppm" "$work/picture.ppm"

keys space
wait_for 120 shows_no_record || fail "Space did not clear the picture" "$work/now.ppm"
# The cleared picture once the screen stays the same: the ticks of the
# groups without records may still be counting on the text line (slowly,
# under Wine on a busy machine), and the later run waits for the text that
# training ends with.
settled_blank() {
  capture "$work/blank.ppm" && sleep 1.5 && capture "$work/blank-later.ppm" &&
    ! "$helper" differs "$work/blank.ppm" "$work/blank-later.ppm" 0 0 100000 100000 &&
    shows_no_record
}
wait_for 120 settled_blank || fail "the cleared picture kept changing" "$work/blank.ppm" "$work/blank-later.ppm"
# The client area is where the picture and the cleared one differ.
rect=$("$helper" check-picture "$work/picture.ppm" "$work/blank.ppm" "$work/data/train.bin") ||
  fail "the picture on screen is wrong" "$work/picture.ppm" "$work/blank.ppm"
read -r left top width height <<<"$rect"
# The later runs find it in the cleared picture alone: the white area, which
# in a new Wine prefix may take in a row or two of the frame above the
# picture, so the text line is compared by its own pixels.
client_of "$work/blank.ppm" >/dev/null || fail "no white client area after Space" "$work/blank.ppm"

# Classify: with every network trained the text line changes on Enter.
keys Tab
wait_for 120 shows_record || fail "Tab did not show the record again" "$work/now.ppm"
stable_text() {
  capture "$work/a.ppm"; sleep 1; capture "$work/b.ppm"
  ! "$helper" differs "$work/a.ppm" "$work/b.ppm" "$left" "$top" "$width" 24
}
wait_for 120 stable_text || fail "the text line keeps changing" "$work/a.ppm" "$work/b.ppm"
keys Return
text_changed() { capture "$work/c.ppm" && "$helper" differs "$work/b.ppm" "$work/c.ppm" "$left" "$top" "$width" 24; }
wait_for 120 text_changed || fail "Enter did not change the text line" "$work/b.ppm" "$work/c.ppm"
convert "$work/c.ppm" -crop "${width}x${height}+${left}+${top}" +repage "$outdir/screenshot.png"

close_and_wait ""

tr -d '\r' <"$work/out.txt" >"$outdir/progress.txt"
diff "$work/expected.txt" "$outdir/progress.txt" >"$work/diff.txt" ||
  fail "progress lines differ from nnet train: $(head -n 5 "$work/diff.txt")"
echo "PASS: $(wc -l <"$outdir/progress.txt") progress lines, screenshot in $outdir"

# Again from the saved networks: the same lines, the same picture after Tab
# (the random source is where training left it) and the same text line
# after Enter, each in the client area as it is found in this run.
mv "$work/out.txt" "$work/trained-out.txt"
cp "$work/picture.ppm" "$work/trained-picture.ppm"
cp "$work/b.ppm" "$work/trained-before.ppm"
cp "$work/c.ppm" "$work/trained-answer.ppm"
(cd "$work" && exec "${program[@]}" --networks networks.bin >"$work/out.txt" \
  2>"$work/err.txt") &
program_pid=$!
window=$(timeout 300 xdotool search --sync --name "^$title\$" | head -n1)
[ -n "$window" ] || fail "no window from the saved networks"
wait_for 300 lines_out || fail "the program never printed the saved progress lines"
# Ready once the text line reads as it did in the cleared picture after
# training; the client area is looked for afresh in every capture, wherever
# the window is by then. Only then Tab: one pressed earlier would draw its
# random number at another time.
ready_text() {
  capture "$work/now.ppm" && rect2=$(client_of "$work/now.ppm" 2>/dev/null) &&
    same_text "$work/blank.ppm" "$rect" "$work/now.ppm" "$rect2"
}
wait_for 120 ready_text ||
  fail "the program never became ready (saved networks)" "$work/blank.ppm" "$work/now.ppm"
keys Tab
wait_for 120 shows_record ||
  fail "the record never showed after Tab (saved networks)" "$work/now.ppm"
cp "$work/now.ppm" "$work/picture2.ppm"
keys space
wait_for 120 shows_no_record ||
  fail "Space did not clear the picture (saved networks)" "$work/now.ppm"
cp "$work/now.ppm" "$work/blank2.ppm"
# The record, cell by cell, wherever the client area is now; pixel for pixel
# when it has the size it had after training.
rect2=$("$helper" check-picture "$work/picture2.ppm" "$work/blank2.ppm" "$work/data/train.bin") ||
  fail "the picture on screen is wrong (saved networks)" "$work/picture2.ppm" "$work/blank2.ppm"
read -r left2 top2 width2 height2 <<<"$rect2"
if [ "$width2 $height2" = "$width $height" ]; then
  ! "$helper" differs "$work/trained-picture.ppm" "$work/picture2.ppm" "$left" "$top" "$width" \
    "$height" "$left2" "$top2" ||
    fail "Tab showed another picture than after training" "$work/trained-picture.ppm" \
      "$work/picture2.ppm"
else
  echo "client area ${width2} x ${height2}, after training ${width} x ${height}: the Tab picture" \
    "checked cell by cell"
fi
keys Tab
wait_for 120 shows_record || fail "Tab did not show the record again (saved networks)" "$work/now.ppm"
# The text line as it was before Enter, then changed by it.
before_enter() { capture "$work/b.ppm" && same_text "$work/trained-before.ppm" "$rect" "$work/b.ppm" "$rect2"; }
wait_for 120 before_enter ||
  fail "the text line changed before Enter (saved networks)" "$work/trained-before.ppm" "$work/b.ppm"
keys Return
answered() { capture "$work/c.ppm" && same_text "$work/trained-answer.ppm" "$rect" "$work/c.ppm" "$rect2"; }
wait_for 120 answered ||
  fail "Enter gave another answer than after training" "$work/trained-answer.ppm" "$work/c.ppm"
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
if [ "${program[0]}" = wine ]; then
  has_box() { [ -n "$(windows)" ]; }
  wait_for 120 has_box || fail "no message box for the bad networks file"
  box=$(windows | head -n1)
  [ "$(windows | wc -l)" -eq 1 ] || fail "a window besides the message box"
  [ "$(xwininfo -id "$box" | awk '/Width:/ {print $2}')" -lt 500 ] || fail "a window, not a box"
  timeout 60 xdotool windowfocus --sync "$box" 2>/dev/null
  # A box that is not yet taking keys misses a Return: pressed again until
  # the program ends.
  dismissed() { xdotool key --window "$box" Return 2>/dev/null; wait_for 5 ended; }
  wait_for 120 dismissed || fail "the program did not end after its message box"
else
  limit=$(($(date +%s) + 120))
  until ended; do
    [ -z "$(windows)" ] || fail "a window opened for a bad networks file"
    [ "$(date +%s)" -lt "$limit" ] || fail "the program did not end for a bad networks file"
    sleep 0.1
  done
fi
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 1 ] || fail "exit status $status for a bad networks file"
[ -z "$(windows)" ] || fail "a window is left after a bad networks file"
# The program's name as it was called, then the file and why.
expected_err="[^ :]+: data/train\.bin: a training file, not a networks file"
tr -d '\r' <"$work/err.txt" | grep -qxE "$expected_err" ||
  fail "standard error for a bad networks file: $(head -n 3 "$work/err.txt")"
[ ! -s "$work/out.txt" ] || fail "progress lines for a bad networks file"
echo "PASS: a bad networks file ends the program with status 1 before any window"
