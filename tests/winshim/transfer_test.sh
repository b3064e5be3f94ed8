#!/bin/bash
# Drops, pastes and the open dialog on a real X display, through a window of
# the tests' own (transfer_window):
#   transfer_test.sh X11_SOURCE WORK_DIR PROGRAM...
# PROGRAM is transfer_window on winshim, or wine with transfer_window.exe as
# its argument (wine_test.sh runs it so), where Wine turns the same drops and
# clipboard into the Windows ones. Drops come from x11_source (an XDND
# source), the clipboard from x11_source and from xclip; the open dialog's
# chooser is a fake zenity on PATH (winshim only: Wine has a dialog of its
# own).
set -u
source_tool=$1 work=$2
shift 2
program=("$@")
wine=0
[ "${program[0]}" = wine ] && wine=1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/private_display.sh"
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: no $tool" >&2; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/bin"
xvfb_pid="" window_pid="" owner_pid=""
cleanup() {
  for pid in $owner_pid $window_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- the window said:" >&2
  head -c 4000 "$work/window.log" >&2
  exit 1
}
start_private_display "$work" || fail "Xvfb did not start"

# The chooser: what it does comes from a file, so one run of the window
# meets a choice, a cancel and no chooser at all.
cat >"$work/bin/zenity" <<SCRIPT
#!/bin/sh
echo "\$@" >"$work/chooser.args"
/bin/sleep 0.6
case "\$(/bin/cat "$work/chooser.mode")" in
  pick) echo "$work/chosen pïcture.png"; exit 0 ;;
  *) exit 1 ;;
esac
SCRIPT
chmod +x "$work/bin/zenity"

# A path as the program names it: Wine's drive Z: is the root.
as_program_path() {
  if [ $wine = 1 ]; then
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
  else
    printf '%s' "$1"
  fi
}

title="winshim transfer test"
if [ $wine = 1 ]; then
  if [ ! -f "${WINEPREFIX:?}/system.reg" ]; then
    wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
  fi
  "${program[@]}" "$(as_program_path "$work")" >"$work/window.log" 2>"$work/window.err" &
else
  PATH="$work/bin" "${program[@]}" "$work" >"$work/window.log" 2>"$work/window.err" &
fi
window_pid=$!
wait_for 60 grep -q '^ready' "$work/window.log" || fail "the window did not start"
window=$(xdotool search --name "^$title\$" | head -n1)
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }
# Wine looks for a new owner of the clipboard only every 2 s or so.
new_owner_known() { [ $wine = 0 ] || sleep 2.5; }

# said LINES...: waits until the window has said these lines since the mark.
mark=0
set_mark() { mark=$(wc -l <"$work/window.log"); }
expected="" expected_count=0
said_since_mark() {
  # Windows programs end their lines with CR LF.
  test "$(tail -n +$((mark + 1)) "$work/window.log" | tr -d '\r' | head -n $expected_count)" = "$expected"
}
said() {
  expected=$(printf '%s\n' "$@") expected_count=$#
  wait_for 5 said_since_mark || {
    echo "expected:" >&2
    echo "$expected" >&2
    fail "the window did not say that"
  }
}

# Two files with spaces and letters beyond ASCII in their names, then a URI
# that names no file here.
first="$work/a picture é.png" second="$work/zweites Bild ß 水.png"
touch "$first" "$second"
set_mark
"$source_tool" drop "$title" "$first" "$second" || fail "the drop of two files failed"
said "drop 2" "file $(as_program_path "$first")" "file $(as_program_path "$second")"
if [ $wine = 0 ]; then
  set_mark
  "$source_tool" drop-text "$title" "https://example.org/otter.png" || fail "the drop of a URI failed"
  said "drop 1" "file https://example.org/otter.png"
fi

# The picture on the clipboard: small (whole), larger than one request (in
# pieces), and from xclip.
head -c 1000 /dev/urandom >"$work/small.png"
head -c 2600000 /dev/urandom >"$work/large.png"
for size in small large; do
  rm -f "$work/pasted"
  "$source_tool" clip image/png "$work/$size.png" 20 >"$work/owner.log" &
  owner_pid=$!
  wait_for 5 grep -qx ready "$work/owner.log" || fail "x11_source did not own the clipboard"
  new_owner_known
  set_mark
  keys ctrl+v
  said "paste png=1 files=0 dib=0" "png $(stat -c %s "$work/$size.png")" "paste end"
  cmp -s "$work/pasted" "$work/$size.png" || fail "the $size picture pasted differs"
  [ $size = small ] && form=whole || form=incr
  wait_for 5 grep -q "sent image/png .* $form" "$work/owner.log" || fail "the $size picture did not go $form"
  kill $owner_pid; wait $owner_pid 2>/dev/null; owner_pid=""
done
if command -v xclip >/dev/null; then
  rm -f "$work/pasted"
  xclip -quiet -selection clipboard -t image/png -i "$work/large.png" 2>/dev/null &
  owner_pid=$!
  wait_for 5 sh -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png" ||
    fail "xclip did not own the clipboard"
  new_owner_known
  set_mark
  keys ctrl+v
  said "paste png=1 files=0 dib=0" "png 2600000" "paste end"
  cmp -s "$work/pasted" "$work/large.png" || fail "the picture pasted from xclip differs"
  kill $owner_pid; wait $owner_pid 2>/dev/null; owner_pid=""
else
  echo "no xclip: its paste not tried" >&2
fi

# V alone is no paste.
set_mark
keys v
said "key V"

# A list of files on the clipboard, with a comment line and a file on
# another machine.
paste_file_list() {
  printf '# copied\r\nfile:///tmp/an%%20otter.png\r\nfile://elsewhere/x.png\r\n' >"$work/list"
  "$source_tool" clip text/uri-list "$work/list" 20 >"$work/owner.log" &
  owner_pid=$!
  wait_for 5 grep -qx ready "$work/owner.log" || fail "x11_source did not own the clipboard"
  set_mark
  keys ctrl+v
  said "paste png=0 files=1 dib=0" "files 2" "file /tmp/an otter.png" "file file://elsewhere/x.png" \
    "paste end"
  kill $owner_pid; wait $owner_pid 2>/dev/null; owner_pid=""
}

# The open dialog: a choice, a cancel, then no chooser; the window paints
# and ticks while the chooser runs.
open_dialog() {
  for mode in pick cancel; do
    echo $mode >"$work/chooser.mode"
    set_mark
    keys ctrl+o
    [ $mode = pick ] && answer="open $work/chosen pïcture.png" || answer="open cancelled"
    said "$answer"
    grep -q -- "--file-selection" "$work/chooser.args" || fail "zenity was not asked to choose a file"
    during=$(tail -n +$((mark + 2)) "$work/window.log" | tr -d '\r' | head -n1)
    [[ $during =~ ^during\ ticks=([0-9]+)\ paints=([0-9]+)$ ]] || fail "no line on the dialog's time"
    [ "${BASH_REMATCH[1]}" -ge 5 ] && [ "${BASH_REMATCH[2]}" -ge 5 ] ||
      fail "the window did not keep ticking and painting under the dialog: $during"
  done
  rm "$work/bin/zenity"
  set_mark
  keys ctrl+o
  said "open error 2"
}

if [ $wine = 0 ]; then
  paste_file_list
  open_dialog
fi

# Refused from now on: the drag is refused.
set_mark
keys r
said "refusing drops"
"$source_tool" drop "$title" "$first"
status=$?
[ $status = 2 ] || fail "a window that refuses drops answered the drag with status $status"
echo "PASS: drops, pastes$([ $wine = 0 ] && echo " and the open dialog"): all as expected"
