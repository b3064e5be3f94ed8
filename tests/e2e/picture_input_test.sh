#!/bin/bash
# Pictures of the user's own in the program's window, on a private Xvfb
# display:
#   picture_input_test.sh HELPER SOURCE NNET OUTDIR PROGRAM [ARGS...]
# PROGRAM is neuralnetwork, or wine with NeuralNetwork.exe as its argument;
# SOURCE is x11_source, the drag-and-drop source and clipboard owner (Wine
# hands a drop to the Windows program as WM_DROPFILES and image/png on the
# clipboard as its "PNG" format). The program starts from the networks that
# `nnet train --save` made of four records of one picture. That picture as a
# PNG file is dropped on the window (under a name beyond ASCII) and pasted,
# each followed by Enter: the window must show the record, and answer as Tab
# and Enter on the record do (Enter on the cleared picture comes between, so
# that the line changes each time). On Linux the line must also read exactly the first answer of
# `nnet classify` for the file, drawn in the X "fixed" font, and Ctrl+O runs
# the desktop's chooser (a stand-in zenity on PATH) or, with none, says to
# drop or paste. Then bad drops and pastes (text, a truncated PNG, two
# files, a folder, a web address) must leave the picture as it was and say
# why: on the text line on Linux, until the next key; in a message box
# under Wine, which is dismissed. A failure keeps the captures in OUTDIR as
# failed-*.png.
set -u
helper=$1 source_tool=$2 nnet=$3 outdir=$4
shift 4
program=("$@")
title="Neural Network Number Recognition"
here=$(dirname "${BASH_SOURCE[0]}")

source "$here/private_display.sh"
work=$(mktemp -d)
source "$here/window_steps.sh"
mkdir -p "$outdir"
rm -f "$outdir"/failed-*.png
xvfb_pid="" program_pid="" owner_pid=""
cleanup() {
  for pid in $owner_pid $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*$(keep_captures "$outdir")" >&2
  exit 1
}

start_private_display "$work" || fail "Xvfb did not start"
wine=0
[ "${program[0]}" = wine ] && wine=1
if [ "$wine" = 1 ] && [ ! -f "${WINEPREFIX:?}/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
fi

# The training file, its networks, and the files given to the window: the
# record's picture as a PNG file (its red, green and blue planes as they lie
# in the record), a white one, and what is no picture.
mkdir -p "$work/data" "$work/bin" "$work/a folder"
"$helper" fixture "$work/data/train.bin" 4 || fail "cannot write the training file"
(cd "$work" && "$nnet" train --data data/train.bin --jobs 1 --save networks.bin >expected.txt) ||
  fail "nnet train failed"
head -c 3074 "$work/data/train.bin" | tail -c 3072 >"$work/record.rgb"
convert -size 32x32 -depth 8 -interlace plane "rgb:$work/record.rgb" +interlace \
  "PNG24:$work/record.png" || fail "cannot write the record's PNG file"
convert -size 32x32 xc:white "PNG24:$work/white.png" || fail "cannot write the white PNG file"
printf 'not a picture\n' >"$work/notes.txt"
head -c 300 "$work/record.png" >"$work/cut.png"
# answer_of FILE: the line the window shows for `nnet classify`'s first answer.
answer_of() {
  "$nnet" classify --networks "$work/networks.bin" "$1" |
    awk -F'\t' '{printf "results: %s %.1f confidence\n", $2, $3}'
}
record_answer=$(answer_of "$work/record.png") && white_answer=$(answer_of "$work/white.png") ||
  fail "nnet classify failed"
echo "the record: $record_answer; white: $white_answer"

# The desktop's chooser on Linux: picks the white picture once, then goes,
# so that the next Ctrl+O finds none.
cat >"$work/bin/zenity" <<SCRIPT
#!/bin/sh
/bin/rm -f "\$0"
echo "$work/white.png"
SCRIPT
chmod +x "$work/bin/zenity"
if [ "$wine" = 1 ]; then
  (cd "$work" && exec "${program[@]}" --networks networks.bin >out.txt 2>err.txt) &
else
  (cd "$work" && PATH="$work/bin" exec "${program[@]}" --networks networks.bin >out.txt 2>err.txt) &
fi
program_pid=$!
window=$(find_window "$program_pid" "$title" 300) || fail "$window"
echo "window $window on $DISPLAY"
lines_out() { [ "$(tr -d '\r' <"$work/out.txt" | wc -l)" -ge "$(wc -l <"$work/expected.txt")" ]; }
wait_for 300 lines_out || fail "the program never printed the progress lines"
settle start || fail "the window kept changing at the start"
rect=$("$helper" find-client "$work/start-later.ppm") || fail "no white client area at the start"
read -r left top width height <<<"$rect"

now() { capture "$work/now.ppm"; }
shows_record() {
  local n
  now && n=$("$helper" record-pixels "$work/now.ppm" "$work/data/train.bin") && [ "$n" -ge 10000 ]
}
shows_no_record() {
  local n
  now && n=$("$helper" record-pixels "$work/now.ppm" "$work/data/train.bin") && [ "$n" -eq 0 ]
}
# line_is TEXT [WIDTH]: the text line reads TEXT in lines of at most WIDTH
# pixels (default the client's width).
line_is() { now && "$helper" shows-text "$work/now.ppm" "$left" "$top" "${2:-$width}" "$height" "$1"; }
# line_as CAPTURE: the same text line as in CAPTURE.
line_as() { now && "$helper" same-text "$1" $rect "$work/now.ppm" $rect; }
line_changed_from() { now && "$helper" differs "$1" "$work/now.ppm" "$left" "$top" "$width" 24; }
# The picture below the lines a notice takes is as it was in CAPTURE.
picture_as() {
  now && ! "$helper" differs "$1" "$work/now.ppm" "$left" $((top + 110)) "$width" $((height - 110))
}
# keep NAME: the screen as it is now, as NAME.ppm.
keep() { cp "$work/now.ppm" "$work/$1.ppm"; }

[ "$wine" = 1 ] || wait_for 30 line_is "results: ? 0.0 confidence" ||
  fail "the line before any answer is not the expected one"

# Tab and Enter on the record: the answer every way of giving its picture
# must give.
keys Tab
wait_for 60 shows_record || fail "Tab did not show the record"
keep tab
keys Return
wait_for 60 line_changed_from "$work/tab.ppm" || fail "Enter did not answer the record"
settle tab-answer || fail "the line kept changing after Enter"
[ "$wine" = 1 ] || wait_for 30 line_is "$record_answer" ||
  fail "Tab and Enter did not answer \"$record_answer\""

# blank_and_enter: Space and Enter, so that the line shows the answer for
# white (where that is another answer, it must change).
blank_and_enter() {
  keys space
  wait_for 60 shows_no_record || fail "Space did not clear the picture"
  keys Return
  if [ "$white_answer" != "$record_answer" ]; then
    wait_for 60 line_changed_from "$work/tab-answer-later.ppm" || fail "Enter on white did not answer"
  fi
  [ "$wine" = 1 ] || wait_for 30 line_is "$white_answer" || fail "Enter on white: not \"$white_answer\""
}
# answers_as_record HOW: the picture given is the record, and Enter gives the
# answer Tab and Enter gave.
answers_as_record() {
  wait_for 60 shows_record || fail "the $1 picture did not show"
  settle "$1" || fail "the window kept changing after the $1 picture"
  "$helper" check-picture "$work/$1-later.ppm" "$work/start-later.ppm" "$work/data/train.bin" \
    >/dev/null || fail "the $1 picture is not the record's"
  keys Return
  wait_for 60 line_as "$work/tab-answer-later.ppm" ||
    fail "Enter on the $1 picture did not give Tab and Enter's answer"
  [ "$wine" = 1 ] || wait_for 30 line_is "$record_answer" ||
    fail "Enter on the $1 picture: not \"$record_answer\""
  echo "PASS: the $1 picture shows the record and answers as Tab and Enter do"
}
# own_clipboard TARGET FILE: x11_source owns the clipboard with FILE as TARGET.
own_clipboard() {
  [ -z "$owner_pid" ] || kill "$owner_pid" 2>/dev/null
  "$source_tool" clip "$1" "$2" 120 >"$work/owner.txt" 2>&1 &
  owner_pid=$!
  wait_for 10 grep -qx ready "$work/owner.txt" || fail "x11_source did not take the clipboard"
}

blank_and_enter
# Under a name with a space and letters beyond ASCII, which the path takes
# through the wide calls.
cp "$work/record.png" "$work/rëcord ü.png"
"$source_tool" drop "$title" "$work/rëcord ü.png" || fail "the window did not take the drop ($?)"
answers_as_record dropped

blank_and_enter
own_clipboard image/png "$work/record.png"
keys ctrl+v
answers_as_record pasted

if [ "$wine" = 0 ]; then
  # Ctrl+O: the chooser picks the white picture; then there is none.
  settle before-open || fail "the window kept changing before Ctrl+O"
  keys ctrl+o
  wait_for 60 shows_no_record || fail "the picture chosen with Ctrl+O did not show"
  keys Return
  wait_for 30 line_is "$white_answer" || fail "Enter on the chosen picture: not \"$white_answer\""
  keys ctrl+o
  wait_for 30 line_is "No file chooser was found: drop a picture file on the window, or paste a \
picture with Ctrl+V" 162 || fail "Ctrl+O without a chooser did not say to drop or paste"
  keys Tab
  wait_for 60 shows_record || fail "Tab did not show the record after Ctrl+O"
  keys Return
  wait_for 60 line_as "$work/tab-answer-later.ppm" || fail "Tab and Enter after Ctrl+O"
  echo "PASS: Ctrl+O shows the chosen picture, and without a chooser says to drop or paste"
else
  # Ctrl+O: the open dialog, given the white picture's path as Wine names it.
  settle before-open || fail "the window kept changing before Ctrl+O"
  keys ctrl+o
  dialog_shown() { xdotool search --name "^Open a picture\$" >/dev/null 2>&1; }
  wait_for 60 dialog_shown || fail "Ctrl+O opened no dialog titled \"Open a picture\""
  dialog=$(xdotool search --name "^Open a picture\$" | head -n1)
  sleep 1
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool type --delay 20 "Z:$(tr / '\\' <<<"$work/white.png")"
  xdotool key Return
  wait_for 60 shows_no_record || fail "the picture opened with Ctrl+O did not show"
  keys Return
  if [ "$white_answer" != "$record_answer" ]; then
    wait_for 60 line_changed_from "$work/tab-answer-later.ppm" ||
      fail "Enter on the opened picture did not answer"
  fi
  settle opened-answer || fail "the line kept changing after Enter on the opened picture"
  keys Tab
  wait_for 60 shows_record || fail "Tab did not show the record after Ctrl+O"
  keys Return
  wait_for 60 line_as "$work/tab-answer-later.ppm" || fail "Tab and Enter after Ctrl+O"
  echo "PASS: Ctrl+O opens the picture chosen in the open dialog"
fi

# Bad drops and pastes, each on the record's picture and answer.
windows() { xdotool search --name "^$title\$" 2>/dev/null; }
box_shown() { [ "$(windows | wc -l)" -ge 2 ]; }
box_gone() { [ "$(windows | wc -l)" -eq 1 ]; }
bad_case() {
  local what=$1
  shift
  settle before-bad || fail "the window kept changing before $what"
  "$@" || fail "$what: the window did not take it"
  if [ "$wine" = 1 ]; then
    wait_for 60 box_shown || fail "$what: no message box"
    local box
    box=$(windows | grep -vx "$window" | head -n1)
    # A box that is not yet taking keys misses a Return: pressed again until
    # it goes.
    dismissed() { xdotool key --window "$box" Return 2>/dev/null; wait_for 3 box_gone; }
    wait_for 60 dismissed || fail "$what: the message box was not dismissed"
    settle after-bad || fail "$what: the window kept changing after the box"
    ! "$helper" differs "$work/before-bad-later.ppm" "$work/after-bad-later.ppm" $rect ||
      fail "$what: the window changed"
  else
    wait_for 30 line_changed_from "$work/before-bad-later.ppm" || fail "$what: the line did not say it"
    picture_as "$work/before-bad-later.ppm" || fail "$what: the picture changed"
    keys a
    wait_for 30 line_as "$work/before-bad-later.ppm" || fail "$what: the next key kept the notice"
  fi
  echo "PASS: $what changes nothing and is said"
}
bad_case "a text file dropped" "$source_tool" drop "$title" "$work/notes.txt"
bad_case "a truncated PNG dropped" "$source_tool" drop "$title" "$work/cut.png"
bad_case "two files dropped" "$source_tool" drop "$title" "$work/record.png" "$work/notes.txt"
bad_case "a folder dropped" "$source_tool" drop "$title" "$work/a folder"
bad_case "a web address dropped" "$source_tool" drop-text "$title" "http://127.0.0.1/picture.png"
bad_case "text pasted" eval 'own_clipboard text/plain "$work/notes.txt" && keys ctrl+v'
bad_case "a truncated PNG pasted" eval 'own_clipboard image/png "$work/cut.png" && keys ctrl+v'

"$helper" close "$title" || fail "cannot ask the window to close"
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 120 ended || fail "the program did not end after the close request"
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS: pictures dropped and pasted in the window"

# A picture file given on the command line, as one dropped on the program's
# icon comes: shown once the window is, and answered as a drop is.
if [ "$wine" != 1 ]; then
  (cd "$work" && exec "${program[@]}" --networks networks.bin "rëcord ü.png" >out.txt 2>err.txt) &
  program_pid=$!
  window=$(find_window "$program_pid" "$title" 300) || fail "$window"
  wait_for 300 lines_out || fail "the program never printed the progress lines (picture given)"
  wait_for 60 shows_record || fail "the picture given on the command line did not show"
  wait_for 30 line_is "results: ? 0.0 confidence" || fail "the line before Enter (picture given)"
  keys Return
  wait_for 30 line_is "$record_answer" ||
    fail "Enter on the picture given on the command line: not \"$record_answer\""
  "$helper" close "$title" || fail "cannot ask the window to close"
  wait_for 120 ended || fail "the program did not end after the close request (picture given)"
  wait "$program_pid"
  status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status (picture given)"
  echo "PASS: a picture given on the command line shows and answers as a dropped one"
fi
