#!/bin/bash
# How the Linux program's window answers while it trains, on a private Xvfb
# display:
#   bench/responsiveness.sh [WORKERS]
# The program (build/release/app/neuralnetwork) trains 8 groups of one
# picture each, 100,000 steps a group, on WORKERS training threads (default
# 4). While they train, the window is hidden and shown again 8 times, and the
# milliseconds until it shows its text line again are reported for each
# time; then it is asked to close, and the milliseconds until the program
# has ended are reported. Prints the figures and the goals (redrawn within
# 300 ms, ended within 500 ms); exits 1 only when the program could not be
# measured.
#
# Where the Windows build is there (build/win32: the program and
# tests/e2e/wm_null_probe.exe), the Windows program trains the same file
# under Wine (prefix build/wine), with WORKERS threads and with one: another
# process sends its window WM_NULL every 100 ms for 6 s of training, and
# then closes it; the slowest answer (goal: 250 ms or less) and the time from
# the close to the window's end and to the process's end (goal: 1 s or
# less) are reported. The private display has no window manager, and Wine
# waits about 2 s in DestroyWindow for one to confirm that a managed window is
# withdrawn (in the smallest window program too), so the Windows program runs
# in a copy of the prefix whose windows are not managed: what is timed is the
# program, as a desktop with a window manager would see it.
set -u
cd "$(dirname "$0")/.."
root=$PWD
workers=${1:-4}
program=$root/build/release/app/neuralnetwork
helper=$root/build/release/tests/e2e/e2e_helper
for file in "$program" "$helper"; do
  [ -x "$file" ] || { echo "$file is missing: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  [ -d "$work/wine" ] && WINEPREFIX=$work/wine wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/tests/e2e/private_display.sh"
start_private_display "$work" 640x480 || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/data"
"$helper" fixture "$work/data/train.bin" 8 || exit 1
(cd "$work" && NN_TRAINING_THREADS=$workers exec "$program" >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!
title="Neural Network Number Recognition"
window=$(timeout 60 xdotool search --sync --name "^$title\$" | head -n1)
[ -n "$window" ] || { echo "no window titled \"$title\"" >&2; exit 1; }
sleep 1

read -r -a redraws <<<"$("$helper" redraw-times "$title" 8)"
lines=$(wc -l <"$work/out.txt")
((${#redraws[@]} == 8)) || { echo "the redraws could not be timed" >&2; exit 1; }
slowest=-1
for ms in "${redraws[@]}"; do
  if ((ms < 0)); then slowest=99999; elif ((ms > slowest && slowest != 99999)); then slowest=$ms; fi
done

# The close, while training still goes on.
start=$(date +%s%N)
"$helper" close "$title" || exit 1
ended=""
for _ in $(seq 1 500); do
  kill -0 "$program_pid" 2>/dev/null || { ended=$(date +%s%N); break; }
  sleep 0.005
done
wait "$program_pid" 2>/dev/null
status=$?
program_pid=""
[ -n "$ended" ] || { echo "the program did not end within 2.5 s of the close" >&2; exit 1; }
close_ms=$(((ended - start) / 1000000))
total=$(wc -l <"$work/out.txt")

echo "workers: $workers; progress lines when the redraws were done: $lines of 800; at the close: $total"
echo "redrawn after being shown again (ms): ${redraws[*]}; slowest $slowest (goal: 300 or less)"
echo "close to the program's end: $close_ms ms, exit status $status (goal: 500 ms or less)"
if ((total >= 800)); then echo "note: training was over before the close; it measured an idle window"; fi

windows_program=$root/build/win32/app/NeuralNetwork.exe
probe=$root/build/win32/tests/e2e/wm_null_probe.exe
if [ -f "$windows_program" ] && [ -f "$probe" ] && command -v wine >/dev/null; then
  export WINEDEBUG=-all WINEPREFIX=$root/build/wine WINEARCH=win32
  [ -d "$WINEPREFIX" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
  cp -a "$WINEPREFIX" "$work/wine"
  export WINEPREFIX=$work/wine
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
  for threads in "$workers" 1; do
    rm -f "$work/out.txt"
    (cd "$work" && NN_TRAINING_THREADS=$threads exec wine "$windows_program" >"$work/out.txt" \
      2>"$work/err.txt") &
    program_pid=$!
    figures=$(wine "$probe" "$title" 6 100)
    wait "$program_pid" 2>/dev/null
    program_pid=""
    read -r _ answers _ slowest _ median _ gone _ ended <<<"$figures"
    [ -n "${ended:-}" ] || { echo "the Windows program could not be measured" >&2; exit 1; }
    echo "wine, $threads worker(s): $answers answers to WM_NULL, slowest $slowest ms, median" \
      "$median ms (goal: 250 or less); close to the window gone: $gone ms, to the process" \
      "ended: $ended ms (goal: 1000 or less); progress lines at the close:" \
      "$(wc -l <"$work/out.txt") of 800"
  done
fi
