#!/bin/bash
# Processor use of the Linux program's idle window, after training, on a
# private Xvfb display, at several client sizes:
#   bench/idle.sh [SECONDS [WIDTHxHEIGHT...]]
# The program (build/release/app/neuralnetwork) trains on a tiny file of demo
# pictures (one group of ten pictures), so it is ready after a few seconds;
# then its window is resized to each size in turn (there is no window manager,
# so window and client size are the same), left alone for two seconds, and
# the processor time of the program (all its threads) and of the X server is
# read from /proc over SECONDS (default 20). One line per size:
#   client size  program % of a core  X server % of a core
set -u
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(220x250 800x560 1024x768)
program=$root/build/release/app/neuralnetwork
nnet=$root/build/release/tools/nnet
for file in "$program" "$nnet"; do
  [ -x "$file" ] || { echo "$file is missing: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/tests/e2e/private_display.sh"
start_private_display "$work" 1280x1024 || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/data"
"$nnet" demo-data "$work/data/train.bin" --groups 0 --per-class 2 >/dev/null || exit 1
(cd "$work" && exec "$program" >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!
title="Neural Network Number Recognition"
window=$(timeout 60 xdotool search --sync --name "^$title\$" | head -n1)
[ -n "$window" ] || { echo "no window titled \"$title\"" >&2; exit 1; }
# Group 0 trains 100000 steps, a line every 1000; the other groups have no
# pictures and are done at once.
until [ "$(wc -l <"$work/out.txt")" -ge 100 ]; do
  kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
  sleep 0.2
done
sleep 1

# Processor time of a process so far, in clock ticks (user and system).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
printf '%11s %20s %21s\n' "client size" "program % of a core" "X server % of a core"
for size in "${sizes[@]}"; do
  xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}" ||
    { echo "cannot resize the window to $size" >&2; exit 1; }
  sleep 2
  p0=$(ticks "$program_pid") x0=$(ticks "$xvfb_pid") t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks "$program_pid") x1=$(ticks "$xvfb_pid") t1=$(date +%s.%N)
  awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v s="$size" \
    'BEGIN { t = (t1 - t0) * hz; printf "%11s %20.2f %21.2f\n", s, 100 * p / t, 100 * x / t }'
done
