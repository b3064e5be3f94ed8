#!/usr/bin/env bash
# The project's source files whose code a training step runs, as one list and
# its count: `nnet train --jobs JOBS`, built with line tables (in
# build/steps), on five records of group 0 under callgrind, which collects
# only inside the step loop (trainSomeSteps: every step, its progress lines
# and what the observer does with them) until a SIGTERM ends the run
# after SECONDS. A file counts when its own code runs there, inlined code
# included; the system's headers and libraries do not count.
#
#   checks/step_files.sh [JOBS] [SECONDS]     (defaults: 1 and 40)
set -eu
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${1:-1}
seconds=${2:-40}
build=$root/build/steps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNN_BUILD_TESTS=OFF \
  -DNN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j4 --target nnet >/dev/null
"$build/tools/nnet" demo-data "$work/train.bin" --per-class 1 --groups 0 >/dev/null
timeout -s TERM "$seconds" valgrind --tool=callgrind --callgrind-out-file="$work/steps.out" \
  --toggle-collect='trainSomeSteps*' "$build/tools/nnet" train --data "$work/train.bin" \
  --jobs "$jobs" >/dev/null 2>&1 || true
# Every function with instructions of its own, by the file they come from
# (named from the root or from the build's folder).
callgrind_annotate --threshold=100 "$work"/steps.out* | grep -E '^ *[0-9][0-9,]* \(' |
  grep -v '=>' | sed -E 's/^[^)]*\) +//; s/:.*$//' | sed "s|^$root/||" |
  while IFS= read -r file; do
    case $file in /* | build/*) ;; *) [ -f "$root/$file" ] && echo "$file" ;; esac
  done | sort -u >"$work/files"
cat "$work/files"
echo "$(wc -l <"$work/files") files"
