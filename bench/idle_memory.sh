#!/bin/bash
# The program's resident memory once it idles after training, against that of
# the same program started with the networks of that training (--networks),
# on a private Xvfb display:
#   bench/idle_memory.sh linux|wine TRAINING_FILE [THREADS]
# linux runs build/release/app/neuralnetwork, wine runs
# build/win32/app/NeuralNetwork.exe under Wine (in build/wine, made on first
# use); the networks come from build/release/tools/nnet train --save. THREADS
# (NN_TRAINING_THREADS) defaults to the program's own choice. Each program is
# read SETTLE seconds (default 5) after it is ready. One line:
#   resident MB after training  resident MB with --networks  ratio
set -u
cd "$(dirname "$0")/.."
root=$PWD
kind=${1:?linux or wine}
data=$(realpath "${2:?training file}")
threads=${3:-}
settle=${SETTLE:-5}

case $kind in
  linux) program=("$root/build/release/app/neuralnetwork") ;;
  wine)
    program=(wine "$root/build/win32/app/NeuralNetwork.exe")
    export WINEPREFIX=$root/build/wine WINEDEBUG=-all
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
    wineserver -p 2>/dev/null
    wine cmd /c exit >/dev/null 2>&1
    ;;
  *) echo "usage: bench/idle_memory.sh linux|wine TRAINING_FILE [THREADS]" >&2; exit 2 ;;
esac
nnet=$root/build/release/tools/nnet
for file in "${program[-1]}" "$nnet"; do
  [ -e "$file" ] || { echo "$file is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  [ "$kind" = wine ] && wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/tests/e2e/private_display.sh"
start_private_display "$work" || { echo "Xvfb did not start" >&2; exit 1; }
mkdir -p "$work/data"
ln -s "$data" "$work/data/train.bin"
"$nnet" train --data "$data" --save "$work/networks.nnw" >"$work/expected.txt" 2>/dev/null ||
  { echo "nnet train --save failed" >&2; exit 1; }
expected=$(wc -l <"$work/expected.txt")

# resident_mb PID: the process's resident memory (Wine's process of the
# program is the one it was started as).
resident_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
# idle_after READY_TEST ARGUMENTS...: starts the program, waits until
# READY_TEST succeeds and SETTLE seconds more, prints its resident memory.
idle_after() {
  local ready=$1
  shift
  rm -f "$work/out.txt"
  (cd "$work" && [ -n "$threads" ] && export NN_TRAINING_THREADS=$threads
    exec "${program[@]}" "$@" >"$work/out.txt" 2>"$work/err.txt") &
  program_pid=$!
  until [ -f "$work/out.txt" ] && "$ready"; do
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    sleep 0.1
  done
  sleep "$settle"
  resident_mb "$program_pid"
  kill -TERM "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=""
}
trained() { [ "$(tr -d '\r' <"$work/out.txt" | wc -l)" -ge "$expected" ]; }
# With networks the program prints no lines: ready once its window is there.
started() { xdotool search --name '^Neural Network Number Recognition$' >/dev/null 2>&1; }
after_training=$(idle_after trained)
with_networks=$(idle_after started --networks networks.nnw)
printf '%27s %28s %6s\n' "resident MB after training" "resident MB with --networks" ratio
printf '%27s %28s %6.2f\n' "$after_training" "$with_networks" \
  "$(awk "BEGIN { print $after_training / $with_networks }")"
