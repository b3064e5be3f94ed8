#!/bin/bash
# The program started where there is no training file, on a private Xvfb
# display:  no_data_test.sh HELPER OUTDIR PROGRAM [ARGS...]
# PROGRAM is neuralnetwork, or wine with NeuralNetwork.exe as its argument.
# The program must say once on standard error that it has no training data
# (the Windows build also once in a message box, which is then dismissed),
# keep running, and end with status 0 when its window is closed. A failure
# keeps the screen as it was in OUTDIR/failed-screen.png and names it.
set -u
helper=$1 outdir=$2
shift 2
program=("$@")
title="Neural Network Number Recognition"

source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
mkdir -p "$outdir"
rm -f "$outdir"/failed-*.png
fail() {
  local message=$* shot=$outdir/failed-screen.png
  if [ -n "${xvfb_pid:-}" ] && kill -0 "$xvfb_pid" 2>/dev/null &&
    xwd -root -silent | convert xwd:- "$shot" 2>/dev/null; then
    message="$message (captures: $shot)"
  fi
  echo "FAIL: $message" >&2
  exit 1
}

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work" || fail "Xvfb did not start"

wine=0
[ "${program[0]}" = wine ] && wine=1
if [ "$wine" = 1 ] && [ ! -f "${WINEPREFIX:?}/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
fi
(cd "$work" && exec "${program[@]}" >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!

windows() { xdotool search --name "^$title\$" 2>/dev/null; }
count_windows() { windows | wc -l; }
has_window() { [ -n "$(windows)" ]; }
# Without a window, whether the program still runs and what it said.
program_state() {
  if kill -0 "$program_pid" 2>/dev/null; then
    echo "the program still runs"
  else
    wait "$program_pid"
    echo "the program ended with status $?"
  fi
  [ -s "$work/err.txt" ] && echo "; it said: $(head -c 300 "$work/err.txt")"
}
wait_for 120 has_window || fail "no window titled \"$title\" ($(program_state | tr -d '\n'))"

if [ "$wine" = 1 ]; then
  file='data\\train\.bin'
  # The box has the window's title: two windows of that name.
  has_box() { [ "$(count_windows)" -ge 2 ]; }
  wait_for 120 has_box || fail "no message box"
  main=$(windows | head -n1)
  for w in $(windows); do
    [ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ] || continue
    # The box is the smaller of the two.
    if [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -lt 200 ] 2>/dev/null; then box=$w; fi
  done
  box=${box:-$(windows | tail -n1)}
  timeout 60 xdotool windowfocus --sync "$box" 2>/dev/null
  # A box that is not yet taking keys misses a Return: pressed again until
  # it goes.
  one_window() { [ "$(count_windows)" -eq 1 ]; }
  dismissed() { xdotool key --window "$box" Return 2>/dev/null; wait_for 5 one_window; }
  wait_for 120 dismissed || fail "the message box did not go"
  sleep 2
  [ "$(count_windows)" -eq 1 ] || fail "a second message box"
else
  file='data/train\.bin'
  said() { grep -q "No training data" "$work/err.txt"; }
  wait_for 60 said || fail "nothing said on standard error: $(head -n 3 "$work/err.txt")"
  sleep 2
fi
lines=$(tr -d '\r' <"$work/err.txt" | grep -c "No training data")
[ "$lines" -eq 1 ] || fail "$lines lines about the training data on standard error"
# The program's name, the whole path it looked at, and the commands that make
# training data there (data is missing: both make it).
expected="^[^ :]+: No training data: .*$file \\(No such file or directory\\); 'nnet get-cifar100 data' downloads the CIFAR-100 pictures \\(161 MB\\) there, or 'nnet demo-data $file' writes demo pictures there\$"
tr -d '\r' <"$work/err.txt" | grep -qE "$expected" ||
  fail "standard error: $(head -n 3 "$work/err.txt")"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended by itself"

"$helper" close "$title" || fail "cannot ask the window to close"
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 120 ended || fail "the program did not end after the close request"
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
cp "$work/err.txt" "$outdir/stderr.txt"
echo "PASS: said once$([ "$wine" = 1 ] && echo ", with one message box"), status 0"
