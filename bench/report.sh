#!/bin/bash
# Measures every speed figure of the project in one run and prints them as
# the tables of docs/speed.md:
#   bench/report.sh [--write FILE] [--quick]
# With --write, the tables replace what stands between the "report:begin"
# and "report:end" marks of FILE (docs/speed.md). --quick runs fewer steps
# and repetitions, to try the script itself; its figures are not for the
# page.
#
# What it runs, on the builds already made (release, win32, win64, web):
#   - nnet bench, pinned to one core, natively, the 32-bit Windows nnet.exe
#     under Wine and the 64-bit one under 64-bit Wine, and the web build's bench page in headless Chromium: every
#     variant's step beside the floor of the work a step needs and that of a
#     full step, and its classification beside the floor of its own, on the
#     same core in the same run, as ratios;
#   - bench/startup.sh: the window's time to ready on the demo pictures with
#     4 and 16 training workers, Linux and both Windows builds under Wine
#     (which use at most 8), on those of groups 0 to 7 with 4 workers (held to two rounds
#     of 100,000 steps at the floor of the work a step needs), and nnet train
#     with 4 jobs;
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
nnet_exe64=$root/build/win64/tools/nnet.exe
[ -x "$nnet" ] || { echo "build the release preset first ($nnet is missing)" >&2; exit 1; }
# The 32-bit build runs in the 32-bit prefix build/wine, the 64-bit one in
# the 64-bit prefix build/wine64, each made on first use.
export WINEDEBUG=-all WINEPREFIX=$root/build/wine
wine64_prefix=$root/build/wine64
have_wine=0 have_wine64=0
if [ -f "$nnet_exe" ] && command -v wine >/dev/null; then
  [ -f "$WINEPREFIX/system.reg" ] || WINEARCH=win32 wineboot -i >/dev/null 2>&1
  have_wine=1
fi
if [ -f "$nnet_exe64" ] && command -v wine >/dev/null; then
  [ -f "$wine64_prefix/system.reg" ] || WINEPREFIX=$wine64_prefix WINEARCH=win64 wineboot -i >/dev/null 2>&1
  have_wine64=1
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
# classification in microseconds (the median round), the step also as a ratio
# to the floor of the work it needs and to that of a full step, the
# classification to its own, each floor of the variant's vector width in the
# same round (best and median of the rounds), and whether its training gave
# the bits of the plain loops; and one row per floor.
kernel_rows() {  # platform, bench output file
  awk -v platform="$1" '
    /^variant +step us/ { table = 1; next }
    /^times the floor/ { ratios = 1; table = 0; next }
    /^microseconds per pass/ { ratios = 0 }
    table && NF >= 6 { step[$1] = $2; classify[$1] = $3; same[$1] = $NF; order[++n] = $1 }
    table && NF < 6 { table = 0 }
    ratios && $3 == "floor" {
      ub[$1] = $4; um[$1] = $5; fb[$1] = $6; fm[$1] = $7; cb[$1] = $8; cm[$1] = $9
    }
    END {
      for (i = 1; i <= n; i++) {
        v = order[i]
        if (v == "plain" || !(v in ub)) continue
        printf "| %s | %s | %.2f (%.2f) | %.2f (%.2f) | %.2f (%.2f) | %s | %s | %s |\n", platform, v,
               ub[v], um[v], fb[v], fm[v], cb[v], cm[v], step[v], classify[v], same[v]
      }
    }' "$2"
}
# The web build's variants, timed by its nnet bench in Chromium: the browser
# has no floor of its own to time, so each is held to the native SSE2 floor
# of the same width, timed in this run on this machine.
web_rows() {  # web bench output, native bench output
  local floors
  floors=$(awk '$1 == "sse2" && $2 == "floor" && NF == 8 { print $3, $5, $7 }' "$2")
  awk -v floors="$floors" '
    BEGIN { split(floors, f, " ") }
    $1 == "Chromium" && $5 != "plain" && f[1] > 0 {
      printf "| web, Chromium | %s | %.2f (native sse2 floor) | %.2f (native sse2 floor) | %.2f (native sse2 floor) | %s | %s | %s |\n",
             $5, $6 / f[1], $6 / f[2], $7 / f[3], $6, $7, $NF
    }' "$1"
}
floor_rows() {  # platform, bench output file
  awk -v platform="$1" '
    $2 == "floor" && NF == 8 { printf "| %s | %s | %s | %s | %s |\n", platform, $1, $3, $5, $7 }' "$2"
}
# Where a step's time goes: each pass as it runs within the group step, per
# variant but the plain loops (microseconds, from nnet bench's table), beside
# the floor of its multiply-adds at each width (the passes that have any).
pass_rows() {  # platform, bench output file
  awk -v platform="$1" '
    /^microseconds per pass within/ { within = 1; next }
    within && /^layer \/ pass/ { nv = NF - 3; for (i = 4; i <= NF; i++) variant[i - 3] = $i; next }
    within && NF == 0 { within = 0 }
    within && NF > nv {
      label = $1; for (i = 2; i <= NF - nv; i++) label = label " " $i
      if (label ~ /^rectifier/) next
      rows[++n] = label
      for (v = 1; v <= nv; v++) us[label, v] = $(NF - nv + v)
    }
    /^floor per pass/ { floors = 1; nw = NF - 4; for (i = 5; i <= NF; i++) width[i - 4] = $i; next }
    floors && NF == 0 { floors = 0 }
    floors && NF > nw {
      label = $1; for (i = 2; i <= NF - nw; i++) label = label " " $i
      for (w = 1; w <= nw; w++) floor[label, w] = $(NF - nw + w)
    }
    END {
      for (r = 1; r <= n; r++) {
        label = rows[r]; line = "| " platform " | " label " |"
        for (v = 1; v <= nv; v++) if (variant[v] != "plain") line = line " " us[label, v] " |"
        for (w = 1; w <= nw; w++) line = line " " ((label, w) in floor ? floor[label, w] : "") " |"
        print line
      }
    }' "$2"
}
pass_header() {  # bench output file: the columns of pass_rows
  awk '/^microseconds per pass within/ { getline; for (i = 4; i <= NF; i++) if ($i != "plain") h = h " " $i " µs |"; v = 1 }
       /^floor per pass/ { for (i = 5; i <= NF; i++) { h = h " " $i " floor µs |"; n++ } }
       END { printf "| platform | pass |%s\n", h; s = "|---|---|"; m = split(h, parts, "|") - 1; for (i = 1; i <= m; i++) s = s "---:|"; print s }' "$1"
}
# Each variant's step ÷ useful floor over that of the Linux build in this run,
# best round (median round), as "avx2 1.01 (1.00), sse2 ...".
ratio_to_linux() {  # bench output file of the other build
  awk '
    FNR == 1 { file++ }
    /^times the floor/ { ratios = 1; next }
    /^microseconds per pass/ { ratios = 0 }
    ratios && $3 == "floor" && $1 != "plain" {
      if (file == 1) { lb[$1] = $4; lm[$1] = $5 } else { ob[$1] = $4; om[$1] = $5; order[++n] = $1 }
    }
    END {
      for (i = 1; i <= n; i++) {
        v = order[i]
        if (!(v in lb) || lb[v] == 0 || lm[v] == 0) continue
        line = line (line == "" ? "" : ", ") sprintf("%s %.3f (%.3f)", v, ob[v] / lb[v], om[v] / lm[v])
      }
      print line
    }' "$log/bench-linux.txt" "$1"
}
# The best floor of the work a step needs on this machine, microseconds: that
# of the widest vectors the native bench timed.
useful_floor_us() {  # bench output file
  awk '$2 == "floor" && NF == 8 { us = $3 } END { print us }' "$1"
}

say "nnet bench on core $core ($steps steps, $repetitions repetitions)"
taskset -c "$core" "$nnet" bench --steps "$steps" --rounds "$repetitions" \
  >"$log/bench-linux.txt" || say "nnet bench failed"
if ((have_wine)); then
  say "nnet.exe bench under Wine on core $core"
  taskset -c "$core" wine "$nnet_exe" bench --steps "$steps" --rounds "$repetitions" \
    2>/dev/null | tr -d '\r' >"$log/bench-wine.txt" || say "nnet.exe bench failed"
else
  say "no build/win32 or no Wine: the 32-bit Windows figures are left out"
fi
if ((have_wine64)); then
  say "the 64-bit nnet.exe bench under 64-bit Wine on core $core"
  WINEPREFIX=$wine64_prefix taskset -c "$core" wine "$nnet_exe64" bench --steps "$steps" \
    --rounds "$repetitions" 2>/dev/null | tr -d '\r' >"$log/bench-wine64.txt" ||
    say "the 64-bit nnet.exe bench failed"
else
  say "no build/win64 or no Wine: the 64-bit Windows figures are left out"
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
# The records of groups 0 to 7 alone: eight groups for four workers, two
# rounds of them.
data8=$root/build/bench-data/train-groups-0-7.bin
if [ ! -f "$data8" ] || [ "$data8" -ot "$data" ]; then
  python3 - "$data" "$data8" <<'PYTHON' || exit 1
import sys
record = 3074
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    for at in range(0, len(data) - record + 1, record):
        if data[at] < 8:
            out.write(data[at:at + record])
PYTHON
fi
expected_digest=$("$nnet" train --data "$data" --jobs 4 2>"$log/train.txt" | md5sum | cut -d' ' -f1)
train_seconds=$(sed -n 's/.* steps in \([0-9.]*\) s$/\1/p' "$log/train.txt")
expected_digest8=$("$nnet" train --data "$data8" --jobs 4 2>/dev/null | md5sum | cut -d' ' -f1)

# best SECONDS of several runs of bench/startup.sh KIND for one thread count;
# every run's lines must have the digest of nnet train.
startup_best() {  # kind, threads[, training file, digest]
  local best="" run line seconds digest mb file=${3:-$data} expected=${4:-$expected_digest}
  for ((run = 0; run < startup_runs; run++)); do
    line=$(bench/startup.sh "$1" "$file" "$2" 2>/dev/null | tail -n1)
    read -r _ seconds mb digest <<<"$line"
    if [ "$digest" != "$expected" ]; then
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
  if ((have_wine64)); then
    startup_row "window, 64-bit Windows under Wine" wine64 4
    startup_row "window, 64-bit Windows under Wine (8 used)" wine64 16
  fi
  [ -s "$log/bench-web.txt" ] &&
    awk '/start to ready/ { printf "| web page, Chromium (its own demo pictures) | 4 | %s | |\n", $4 }' "$log/bench-web.txt"
  printf '| nnet train | 4 | %s | |\n' "${train_seconds:-?}"
} >"$log/startup.txt"
# Groups 0 to 7 with 4 workers: two rounds of four groups of 100,000 steps,
# held to two rounds at the floor of the work a step needs.
figures8=$(startup_best linux 4 "$data8" "$expected_digest8")
read -r seconds8 _ <<<"$figures8"
floor_us=$(useful_floor_us "$log/bench-linux.txt")
startup8=$(awk -v s="$seconds8" -v f="${floor_us:-0}" 'BEGIN {
  limit = 2 * 100000 * f / 1e6
  if (limit > 0 && s + 0 > 0) printf "%.2f s, %.2f × the limit of two rounds of 100,000 steps at the floor of the work a step needs (%.2f s)", s, s / limit, limit
  else printf "%s s", s
}')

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
  echo "the floor at its vector width in the same round, best round (median round), and"
  echo "microseconds in the median round. The step is held to the floor of the work it"
  echo "needs (956,480 multiply-adds) and to that of a full step (1,426,880):"
  echo
  echo "| platform | variant | step ÷ useful floor | step ÷ full floor | classification ÷ floor | step µs | classification µs | same bits as plain |"
  echo "|---|---|---:|---:|---:|---:|---:|---|"
  kernel_rows "x86-64" "$log/bench-linux.txt"
  [ -s "$log/bench-wine.txt" ] && kernel_rows "32-bit, Wine" "$log/bench-wine.txt"
  [ -s "$log/bench-wine64.txt" ] && kernel_rows "64-bit Windows, Wine" "$log/bench-wine64.txt"
  [ -s "$log/bench-web.txt" ] && web_rows "$log/bench-web.txt" "$log/bench-linux.txt"
  echo
  echo "Where the step's time goes: microseconds per pass as it runs within the"
  echo "group step (nnet bench's pass table, on the same core; the rectifier runs"
  echo "within the passes beside it), beside the floor of each pass's multiply-adds:"
  echo
  pass_header "$log/bench-linux.txt"
  pass_rows "x86-64" "$log/bench-linux.txt"
  [ -s "$log/bench-wine.txt" ] && pass_rows "32-bit, Wine" "$log/bench-wine.txt"
  [ -s "$log/bench-wine64.txt" ] && pass_rows "64-bit Windows, Wine" "$log/bench-wine64.txt"
  echo
  echo "The floors, best round, microseconds:"
  echo
  echo "| platform | floor | useful step µs | full step µs | classification µs |"
  echo "|---|---|---:|---:|---:|"
  floor_rows "x86-64" "$log/bench-linux.txt"
  [ -s "$log/bench-wine.txt" ] && floor_rows "32-bit, Wine" "$log/bench-wine.txt"
  [ -s "$log/bench-wine64.txt" ] && floor_rows "64-bit Windows, Wine" "$log/bench-wine64.txt"
  if [ -s "$log/bench-wine64.txt" ]; then
    echo
    echo "The 64-bit Windows build's step ÷ useful floor over the Linux build's, best"
    echo "round (median round), in this run: $(ratio_to_linux "$log/bench-wine64.txt")."
  fi
  echo
  echo "**Start-up** on the 50,000 demo pictures (20 groups of 100,000 steps), best of"
  echo "$startup_runs, every run's progress lines those of \`nnet train\`:"
  echo
  echo "| what | workers | seconds to ready | peak resident MB |"
  echo "|---|---:|---:|---:|"
  cat "$log/startup.txt"
  echo
  echo "The window on Linux with 4 workers on groups 0 to 7 of the demo pictures"
  echo "(two rounds of four groups of 100,000 steps): $startup8."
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
