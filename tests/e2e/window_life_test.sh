#!/bin/bash
# How the Linux program's window ends, each case on a private Xvfb display:
#   window_life_test.sh HELPER PROGRAM
#   destroyed    another client destroys the window: WM_DESTROY, status 0,
#                nothing on standard error
#   client kill  the server drops the program's connection (xdotool
#                windowkill): status 1 and one line naming the display
#   server gone  the X server ends: status 1 and the same line
#   no display   DISPLAY names a display with no server: status 3, and the
#                program's first line names the display
# The training file is empty, so every group is done at once.
set -u
helper=$1 program=$(realpath "$2")
title="Neural Network Number Recognition"
name=$(basename "$program")
failures=0

fail() { echo "FAIL ($case): $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data"
: >"$work/data/train.bin"

source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
start_xvfb() {
  start_private_display "$work" || { echo "Xvfb did not start" >&2; exit 1; }
}

start_program() {
  (cd "$work" && exec "$program" >"$work/out.txt" 2>"$work/err.txt") &
  program_pid=$!
}

# Waits up to 120 s for the program to end; sets `status`.
wait_program() {
  for _ in $(seq 600); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "the program did not end"
    kill "$program_pid"
  fi
  wait "$program_pid"
  status=$?
  program_pid=""
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  xvfb_pid=""
}

# The window, once it is there; empty after 60 s without it.
find_window() { timeout 60 xdotool search --sync --name "^$title\$" 2>/dev/null | head -n1; }

expect_lost_line() {
  local expected="$name: lost the connection to the X display $DISPLAY"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] && [ "$(cat "$work/err.txt")" = "$expected" ] ||
    fail "standard error is not the one line \"$expected\": $(head -c 600 "$work/err.txt")"
}

for case in destroyed "client kill" "server gone"; do
  start_xvfb
  start_program
  window=$(find_window)
  if [ -z "$window" ]; then
    fail "no window titled \"$title\""
  else
    case $case in
      destroyed) "$helper" destroy "$title" || fail "cannot destroy the window" ;;
      "client kill") xdotool windowkill "$window" || fail "xdotool windowkill failed" ;;
      "server gone") stop_xvfb ;;
    esac
  fi
  wait_program
  # The empty training file (which keeps training out of the way) is said
  # once at the start; what the window's end says comes after it.
  [ "$(grep -c "^[^ :]*: No training data: .*/data/train.bin (the file is empty); " "$work/err.txt")" -eq 1 ] ||
    fail "the empty training file was not said once: $(head -c 600 "$work/err.txt")"
  grep -v ': No training data: ' "$work/err.txt" >"$work/rest.txt"
  mv "$work/rest.txt" "$work/err.txt"
  if [ "$case" = destroyed ]; then
    [ "$status" -eq 0 ] || fail "exit status $status, not 0"
    [ ! -s "$work/err.txt" ] || fail "standard error: $(head -c 600 "$work/err.txt")"
  else
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    expect_lost_line
  fi
  stop_xvfb
done

case="no display"
# A display number with no server (no socket, no lock file).
n=4242
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
start_program
wait_program
[ "$status" -eq 3 ] || fail "exit status $status, not 3"
first=$(head -n1 "$work/err.txt")
[ "$first" = "$name: cannot open the X display :$n" ] || fail "first line on standard error: $first"

[ "$failures" -eq 0 ] || exit 1
echo "PASS: destroyed, client kill, server gone, no display"
