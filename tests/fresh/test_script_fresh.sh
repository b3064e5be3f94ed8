#!/bin/bash
# ./test.sh on a fresh minimal Debian 12, every stage of it, as continuous
# integration's first run on a new machine would go:
#   test_script_fresh.sh OUTDIR
# Slow (it installs every package and builds every configuration), so it is
# run by hand before a release rather than by test.sh itself. Its output
# goes to OUTDIR/test.log; the exit status is test.sh's.
set -u
outdir=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$here/fresh_root.sh"

why=$(fresh_root_available) || { echo "SKIP: $why"; exit 77; }
work=$(mktemp -d)
root=$work/root
trap 'remove_root "$root"; rm -rf "$work"' EXIT
make_fresh_root "$root" || exit 1
mkdir -p "$root/root/project"
copy_project "$repo" "$root/root/project" || exit 1
# The fresh-system stage inside makes its own root in turn, from a cache of
# its own.
start=$(date +%s)
in_root "$root" bash -c 'cd /root/project && CI=true exec ./test.sh' </dev/null >"$outdir/test.log" 2>&1
status=$?
echo "test.sh in a fresh Debian 12: status $status after $(($(date +%s) - start)) s; log in $outdir/test.log"
exit "$status"
