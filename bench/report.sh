#!/bin/bash
# Measures every speed figure of the project in one run and prints them as
# the tables of docs/speed.md:
#   bench/report.sh [--write FILE] [--quick]
# With --write, the tables replace what stands between the "report:begin"
# and "report:end" marks of FILE (docs/speed.md). --quick runs fewer steps
# and repetitions, to try the script itself; its figures are not for the
# page.
#
# What it runs, on the builds already made (release, win32, web):
#   - nnet bench, pinned to one core, natively and the Windows nnet.exe under
#     Wine, and the web build's bench page in headless Chromium: every
#     variant's step and classification beside the floor of the same
#     multiply-adds on the same core in the same run, as ratios;
#   - bench/startup.sh: the window's time to ready on the demo pictures with
#     4 and 16 training workers, Linux and Windows under Wine (which uses at
#     most 8), and nnet train with 4 jobs;
#   - the web page's time to ready with 4 workers, where the web build is;
#   - bench/idle.sh: the idle window's processor use at two sizes;
#   - bench/idle_memory.sh: the idle window's memory after training against
#     that of the same program started with the trained networks.
# A part whose build is missing is left out of the tables, and said.
set -u
cd "$(dirname "$0")/.."
root=$PWD
write="" quick=0
while [ $# -gt 0 ]; do
  case $1 in
    --write) write=${2:?--write needs a file}; shift 2 ;;
    --quick) quick=1; shift ;;
    *) echo "usage: bench/report.sh [--write FILE] [--quick]" >&2; exit 2 ;;
  esac
done

nnet=$root/build/release/tools/nnet
nnet_exe=$root/build/win32/tools/nnet.exe
[ -x "$nnet" ] || { echo "build the release preset first ($nnet is missing)" >&2; exit 1; }
export WINEDEBUG=-all WINEPREFIX=$root/build/wine
have_wine=0
if [ -f "$nnet_exe" ] && command -v wine >/dev/null; then
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  have_wine=1
fi
have_web=0
[ -f "$root/build/web/index.html" ] && [ -f "$root/build/web/tools/nnet.js" ] &&
  command -v chromium >/dev/null && have_web=1

steps=3000 repetitions=5 startup_runs=3
((quick)) && steps=300 repetitions=2 startup_runs=1
# The least busy core of the moment: the figures of one run share it.
core=$(($(nproc) - 1))
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

say() { echo "$*" >&2; }

# --- The kernels, against the floor ------------------------------------------
# From nnet bench's output: one row per variant with its step and
# classification in microseconds (the median round), each also as a ratio to
# the floor of its vector width in the same round (best and median of the
# rounds), and whether its training gave the bits of the plain loops; and one
# row per floor.
kernel_rows() {  # platform, bench output file
  awk -v platform="$1" '
    /^variant +step us/ { table = 1; next }
    /^times the floor/ { ratios = 1; table = 0; next }
    /^microseconds per pass/ { ratios = 0 }
    table && NF >= 6 { step[$1] = $2; classify[$1] = $3; same[$1] = $NF; order[++n] = $1 }
    table && NF < 6 { table = 0 }
    ratios && $3 == "floor" { width[$1] = $2; sb[$1] = $4; sm[$1] = $5; cb[$1] = $6; cm[$1] = $7 }
    END {
      for (i = 1; i <= n; i++) {
        v = order[i]
        if (v == "plain" || !(v in sb)) continue
        printf "| %s | %s | %.2f (%.2f) | %.2f (%.2f) | %s | %s | %s |\n", platform, v,
               sb[v], sm[v], cb[v], cm[v], step[v], classify[v], same[v]
      }
    }' "$2"
}
# The web build's variants, timed by its nnet bench in Chromium: the browser
# has no floor of its own to time, so each is held to the native SSE2 floor
# of the same width, timed in this run on this machine.
web_rows() {  # web bench output, native bench output
  local floors
  floors=$(awk '$1 == "sse2" && $2 == "floor" && NF == 6 { print $3, $5 }' "$2")
  awk -v floors="$floors" '
    BEGIN { split(floors, f, " ") }
    $1 == "Chromium" && $5 != "plain" && f[1] > 0 {
      printf "| web, Chromium | %s | %.2f (native sse2 floor) | %.2f (native sse2 floor) | %s | %s | %s |\n",
             $5, $6 / f[1], $7 / f[2], $6, $7, $NF
    }' "$1"
}
floor_rows() {  # platform, bench output file
  awk -v platform="$1" '
    $2 == "floor" && NF == 6 { printf "| %s | %s | %s | %s |\n", platform, $1, $3, $5 }' "$2"
}

say "nnet bench on core $core ($steps steps, $repetitions repetitions)"
taskset -c "$core" "$nnet" bench --steps "$steps" --rounds "$repetitions" \
  >"$log/bench-linux.txt" || say "nnet bench failed"
if ((have_wine)); then
  say "nnet.exe bench under Wine on core $core"
  taskset -c "$core" wine "$nnet_exe" bench --steps "$steps" --rounds "$repetitions" \
    2>/dev/null | tr -d '\r' >"$log/bench-wine.txt" || say "nnet.exe bench failed"
else
  say "no build/win32 or no Wine: the Windows figures are left out"
fi
if ((have_web)); then
  say "the web build's bench and the page's start-up in headless Chromium"
  "$root/tests/web/bench_web.sh" --steps "$steps" --threads 4 >"$log/bench-web.txt" 2>/dev/null ||
    say "the web bench failed"
else
  say "no build/web or no chromium: the web figures are left out"
fi

# --- Start-up ----------------------------------------------------------------
data=$root/build/bench-data/train.bin
if [ ! -f "$data" ]; then
  say "writing the demo pictures to $data"
  mkdir -p "$(dirname "$data")"
  "$nnet" demo-data "$data" >/dev/null || exit 1
fi
expected_digest=$("$nnet" train --data "$data" --jobs 4 2>"$log/train.txt" | md5sum | cut -d' ' -f1)
train_seconds=$(sed -n 's/.* steps in \([0-9.]*\) s$/\1/p' "$log/train.txt")

# best SECONDS of several runs of bench/startup.sh KIND for one thread count;
# every run's lines must have the digest of nnet train.
startup_best() {  # kind, threads
  local best="" run line seconds digest mb
  for ((run = 0; run < startup_runs; run++)); do
    line=$(bench/startup.sh "$1" "$data" "$2" 2>/dev/null | tail -n1)
    read -r _ seconds mb digest <<<"$line"
    if [ "$digest" != "$expected_digest" ]; then
      say "bench/startup.sh $1 with $2 threads: other lines than nnet train ($line)"
      echo "?"
      return
    fi
    if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds best_mb=$mb; fi
  done
  echo "$best $best_mb"
}
startup_row() {  # label, kind, threads
  local figures
  figures=$(startup_best "$2" "$3")
  read -r seconds mb <<<"$figures"
  printf '| %s | %s | %s | %s |\n' "$1" "$3" "$seconds" "${mb:-?}"
}
say "start-up on the demo pictures (best of $startup_runs)"
{
  startup_row "window, Linux" linux 4
  startup_row "window, Linux" linux 16
  if ((have_wine)); then
    startup_row "window, Windows under Wine" wine 4
    startup_row "window, Windows under Wine (8 used)" wine 16
  fi
  [ -s "$log/bench-web.txt" ] &&
    awk '/start to ready/ { printf "| web page, Chromium (its own demo pictures) | 4 | %s | |\n", $4 }' "$log/bench-web.txt"
  printf '| nnet train | 4 | %s | |\n' "${train_seconds:-?}"
} >"$log/startup.txt"

# --- Idle --------------------------------------------------------------------
idle_seconds=20
((quick)) && idle_seconds=4
say "the idle window ($idle_seconds s a size)"
bench/idle.sh "$idle_seconds" 220x250 1024x768 2>/dev/null |
  awk '$1 ~ /^[0-9]+x[0-9]+$/ { printf "| %s | %s | %s |\n", $1, $2, $3 }' >"$log/idle.txt"

# --- Memory after training ---------------------------------------------------
say "the idle window's memory after training"
memory_row() {  # label, kind
  local line
  line=$(bench/idle_memory.sh "$2" "$data" 4 2>/dev/null | tail -n1)
  read -r after networks ratio <<<"$line"
  printf '| %s | %s | %s | %s |\n' "$1" "${after:-?}" "${networks:-?}" "${ratio:-?}"
}
{
  memory_row "Linux" linux
  ((have_wine)) && memory_row "Windows under Wine" wine
} >"$log/memory.txt"

# --- The tables --------------------------------------------------------------
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
{
  echo "Measured by \`bench/report.sh\` on $(date -u +%Y-%m-%d): $cpu, $(nproc) cores"
  echo "(load average $(cut -d' ' -f1 /proc/loadavg) at the end), $(gcc -dumpfullversion 2>/dev/null | sed 's/^/GCC /')."
  echo
  echo "**Kernels** on one core, $repetitions rounds of $steps steps: each variant's time over"
  echo "the floor of the same multiply-adds at its vector width in the same round, best"
  echo "round (median round), and microseconds in the median round:"
  echo
  echo "| platform | variant | step ÷ floor | classification ÷ floor | step µs | classification µs | same bits as plain |"
  echo "|---|---|---:|---:|---:|---:|---|"
  kernel_rows "x86-64" "$log/bench-linux.txt"
  [ -s "$log/bench-wine.txt" ] && kernel_rows "32-bit, Wine" "$log/bench-wine.txt"
  [ -s "$log/bench-web.txt" ] && web_rows "$log/bench-web.txt" "$log/bench-linux.txt"
  echo
  echo "The floors, best round, microseconds:"
  echo
  echo "| platform | floor | step µs | classification µs |"
  echo "|---|---|---:|---:|"
  floor_rows "x86-64" "$log/bench-linux.txt"
  [ -s "$log/bench-wine.txt" ] && floor_rows "32-bit, Wine" "$log/bench-wine.txt"
  echo
  echo "**Start-up** on the 50,000 demo pictures (20 groups of 100,000 steps), best of"
  echo "$startup_runs, every run's progress lines those of \`nnet train\`:"
  echo
  echo "| what | workers | seconds to ready | peak resident MB |"
  echo "|---|---:|---:|---:|"
  cat "$log/startup.txt"
  echo
  echo "**Idle**: the trained window's processor use over $idle_seconds s, percent of one core:"
  echo
  echo "| client size | program | X server |"
  echo "|---|---:|---:|"
  cat "$log/idle.txt"
  echo
  echo "**Memory after training**: the window's resident memory idle after training"
  echo "on the demo pictures with 4 workers, against the same program started with"
  echo "the networks of that training (\`--networks\`), MB:"
  echo
  echo "| program | after training | with --networks | ratio |"
  echo "|---|---:|---:|---:|"
  cat "$log/memory.txt"
} >"$log/tables.md"

if [ -n "$write" ]; then
  grep -q '<!-- report:begin -->' "$write" && grep -q '<!-- report:end -->' "$write" ||
    { echo "$write has no report:begin and report:end marks" >&2; exit 1; }
  awk -v tables="$log/tables.md" '
    /<!-- report:end -->/ { skipping = 0 }
    !skipping { print }
    /<!-- report:begin -->/ { while ((getline line < tables) > 0) print line; skipping = 1 }
  ' "$write" >"$log/page.md" && cat "$log/page.md" >"$write"
  say "wrote the tables into $write"
else
  cat "$log/tables.md"
fi
