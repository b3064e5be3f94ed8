#!/bin/bash
# Time from start to ready of the program's window, and its peak memory, on a
# private Xvfb display, for several numbers of training threads:
#   bench/startup.sh linux|wine|wine64 TRAINING_FILE [THREADS...]
# linux runs build/release/app/neuralnetwork, wine runs
# build/win32/app/NeuralNetwork.exe under Wine (in the 32-bit prefix
# build/wine, made on first use), wine64 build/win64/app/NeuralNetwork.exe
# under 64-bit Wine (in the 64-bit prefix build/wine64, likewise). THREADS defaults to "1 2 4 8". The program is ready when it has
# printed the last progress line of the file's groups; the figure includes
# the program's own start, not that of Wine's server, which is started once
# before the runs. One line per run:
#   threads  seconds to ready  peak resident MB  MD5 digest of the lines
# (compare the digest with that of `nnet train --jobs 1`, line endings aside).
set -u
cd "$(dirname "$0")/.."
root=$PWD
kind=${1:?linux, wine or wine64}
data=$(realpath "${2:?training file}")
shift 2
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2 4 8)

case $kind in
  linux) program=("$root/build/release/app/neuralnetwork") ;;
  wine | wine64)
    if [ "$kind" = wine ]; then
      program=(wine "$root/build/win32/app/NeuralNetwork.exe")
      export WINEPREFIX=$root/build/wine WINEARCH=win32
    else
      # Through the 64-bit loader itself: the wine command starts it as a
      # process of its own, whose memory the time command would not see.
      loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
      program=("$loader" "$root/build/win64/app/NeuralNetwork.exe")
      export WINEPREFIX=$root/build/wine64 WINEARCH=win64 WINELOADER=$loader
    fi
    export WINEDEBUG=-all
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
    # Wine's own start (its server and services) is not the program's: keep
    # a server running across the runs, started before them.
    wineserver -p 2>/dev/null
    wine cmd /c exit >/dev/null 2>&1
    ;;
  *) echo "usage: bench/startup.sh linux|wine|wine64 TRAINING_FILE [THREADS...]" >&2; exit 2 ;;
esac
[ -e "${program[-1]}" ] || { echo "${program[-1]} is missing: build it first" >&2; exit 1; }

# Lines to wait for: one per 1000 steps of every group, each group trained in
# whole passes until at least 100000 steps.
expected=$(od -An -v -tu1 -w3074 "$data" | awk '
  $1 < 20 { n[$1]++ }
  END { for (g in n) { steps = int((100000 + n[g] - 1) / n[g]) * n[g]; lines += int(steps / 1000) }
        print lines + 0 }')
echo "$data: $expected progress lines to wait for"

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  [ "$kind" != linux ] && wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/tests/e2e/private_display.sh"
start_private_display "$work" || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/data"
ln -s "$data" "$work/data/train.bin"
printf '%8s %17s %18s  %s\n' threads "seconds to ready" "peak resident MB" "lines digest"
for n in "${threads[@]}"; do
  rm -f "$work/out.txt" "$work/rss.txt"
  start=$(date +%s.%N)
  (cd "$work" && NN_TRAINING_THREADS=$n exec /usr/bin/time -f %M -o "$work/rss.txt" \
    "${program[@]}" >"$work/out.txt" 2>"$work/err.txt") &
  program_pid=$!
  until [ -f "$work/out.txt" ] && [ "$(tr -d '\r' <"$work/out.txt" | wc -l)" -ge "$expected" ]; do
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    sleep 0.05
  done
  ready=$(date +%s.%N)
  # The time command reports once the program it runs has ended.
  pkill -TERM -P "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=""
  kb=$(tail -n1 "$work/rss.txt" 2>/dev/null)
  digest=$(tr -d '\r' <"$work/out.txt" | md5sum | cut -d' ' -f1)
  printf '%8s %17.1f %18s  %s\n' "$n" "$(awk "BEGIN { print $ready - $start }")" \
    "$([ -n "$kb" ] && echo $((kb / 1024)) || echo '?')" "$digest"
done
