#!/bin/bash
# The program's command line where no window is made:
#   command_line_test.sh PROGRAM
# --help and --version answer on standard output with status 0 even without
# an X display; any other argument is a usage error (status 1, one line on
# standard error) before the display is tried.
set -u
program=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check WHAT STATUS STDOUT-PATTERN STDERR-PATTERN ARGUMENTS...: runs the
# program without DISPLAY; each pattern (grep -E, "^$" for empty output)
# must match the whole output taken as one line.
check() {
  local what=$1 expected=$2 out_pattern=$3 err_pattern=$4 status=0
  shift 4
  env -u DISPLAY "$program" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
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

check "--version" 0 '^neuralnetwork 1\.0\.0 $' '^$' --version
check "--help usage" 0 "^Usage: $program \[--networks NETWORKS\] " '^$' --help
for word in "--networks NETWORKS" "data/train.bin" "Tab " "Space " "Enter " NN_TRAINING_THREADS; do
  check "--help names $word" 0 "$word" '^$' --help
done
check "an unknown option" 1 '^$' '^usage: NeuralNetwork \[--networks NETWORKS\] $' --bogus
check "--help with more" 1 '^$' '^usage: ' --help --version
check "--networks without a file" 1 '^$' '^usage: ' --networks

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the program's command line"
