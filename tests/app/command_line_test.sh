#!/bin/bash
# The program's command line where no window is made:
#   command_line_test.sh PROGRAM NNET
# --help and --version answer on standard output with status 0 even without
# an X display. Any other word, a repeated option and --networks without a
# file are refused with one line on standard error and status 2, before any
# start; a good command line starts, and here, with no display, ends as every
# start does without one (status 3). Started from networks,
# a data/train.bin other than the one they were made from is said in one
# line before that.
set -u
program=$1
nnet=$2
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# How a start without a display ends, whatever was said before it.
no_display="[^ ]+: cannot open an X display: DISPLAY is not set .*"

# check WHAT STATUS STDOUT-PATTERN STDERR-PATTERN ARGUMENTS...: runs the
# program without DISPLAY in $work/run; each pattern (grep -E, "^$" for empty
# output) must match the whole output taken as one line.
check() {
  local what=$1 expected=$2 out_pattern=$3 err_pattern=$4 status=0
  shift 4
  (cd "$work/run" && env -u DISPLAY "$program" "$@" >"$work/out" 2>"$work/err" </dev/null) ||
    status=$?
  local out err
  out=$(tr '\n' ' ' <"$work/out")
  err=$(tr '\n' ' ' <"$work/err")
  if [ "$status" -ne "$expected" ] || ! grep -Eq -- "$out_pattern" <<<"$out" ||
    ! grep -Eq -- "$err_pattern" <<<"$err"; then
    echo "FAIL: $what: status $status (expected $expected)" >&2
    echo "  standard output: $out" >&2
    echo "  standard error: $err" >&2
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/run/data"
check "--version" 0 '^neuralnetwork 1\.0\.0 $' '^$' --version
# The name as called, without its folder.
name=$(basename "$program")
check "--help usage" 0 "^Usage: $name \[--networks NETWORKS\] " '^$' --help
for word in "--networks NETWORKS" "data/train.bin" "Tab " "Space " "Enter " "Ctrl\\+V " "Ctrl\\+O " \
  "dropped on the window" NN_TRAINING_THREADS; do
  check "--help names $word" 0 "$word" '^$' --help
done
check "--help first" 0 "^Usage: " '^$' --help --version
check "--help beside a stray word" 0 "^Usage: " '^$' stray --help

# Refused command lines: one line each, naming the word, and no start.
see="\(see $name --help\) $"
for c in "an unknown option|unknown option '--bogus'|--bogus" \
  "--networks without a file|option '--networks' needs a value|--networks" \
  "--networks before another option|option '--networks' needs a value|--networks|--help" \
  "a second --networks|option '--networks' is given more than once|--networks|a|--networks|b" \
  "--version after a stray word|unexpected argument 'stray'|stray|--version" \
  "--version with a word after it|unexpected argument 'x'|--version|x"; do
  IFS='|' read -r -a fields <<<"$c"
  check "${fields[0]}" 2 '^$' "^$name: ${fields[1]} $see" "${fields[@]:2}"
done
check "no argument" 3 '^$' "^$no_display$"
# A file dropped on the program is a picture to show: the start goes on.
check "a dropped file" 3 '^$' "^$no_display$" "/tmp/picture one.png"

# Networks of a training file of one record (group 0).
head -c 3074 /dev/zero >"$work/train.bin"
"$nnet" train --data "$work/train.bin" --save "$work/n.bin" >/dev/null 2>&1 ||
  { echo "FAIL: nnet train --save" >&2; exit 1; }
other="$name: data/train.bin is not the training file these networks were made from \(Tab shows its pictures\)"
check "unreadable networks" 1 '^$' "^$name: $work/none.bin: " --networks "$work/none.bin"
cp "$work/train.bin" "$work/run/data/train.bin"
check "networks with their training file" 3 '^$' "^$no_display$" --networks "$work/n.bin"
printf '\001' | dd of="$work/run/data/train.bin" bs=1 seek=3000 conv=notrunc status=none
check "the same length, other bytes" 3 '^$' "^$other $no_display$" --networks "$work/n.bin"
head -c 6148 /dev/zero >"$work/run/data/train.bin"
check "another length" 3 '^$' "^$other $no_display$" --networks "$work/n.bin"
rm "$work/run/data/train.bin"
check "no training file" 3 '^$' "^$no_display$" --networks "$work/n.bin"

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the program's command line"
