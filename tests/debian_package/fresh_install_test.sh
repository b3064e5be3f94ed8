#!/bin/bash
# The Debian package on a fresh minimal Debian 12, as a new user meets it:
#   fresh_install_test.sh DEB HELPER NNET OUTDIR
#   install    apt-get install ./PACKAGE brings in what it depends on
#   commands   nnet --version, and `man nnet` shows the manual page
#   desktop    the desktop entry's command, run by a new user on a private
#              Xvfb display of this machine, writes the demo pictures into
#              ~/.local/share/neuralnetwork (and says so), trains on them
#              with the progress lines of this machine's NNET, opens its
#              window, shows a picture on Tab, answers on Enter and ends
#              with status 0 when the window is closed
#   purge      apt-get purge leaves none of the package's files behind
# Exit 77 when no fresh root can be made here (not root, no debootstrap, the
# package source out of reach).
set -u
deb=$1 helper=$2 nnet=$3 outdir=$4
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
title="Neural Network Number Recognition"
user=learner
source "$repo/tests/fresh/fresh_root.sh"
source "$repo/tests/e2e/private_display.sh"
source "$repo/tests/e2e/window_steps.sh"

why=$(fresh_root_available) || { echo "SKIP: $why"; exit 77; }
[ -f "$deb" ] || { echo "FAIL: $deb is missing: make it with the package target" >&2; exit 1; }

begin_fresh_test "$outdir"
log=$work/setup.log
in_fresh() { in_root "$root" "$@"; }
as_user() { in_fresh runuser -u "$user" -- env HOME="/home/$user" USER="$user" "$@"; }

make_fresh_root "$root" >"$log" 2>&1 || fail "no fresh Debian root"
name=$(basename "$deb")
cp "$deb" "$root/tmp/$name" && chmod 644 "$root/tmp/$name" || fail "cannot copy the package"

# man-db first, so that the package's manual pages are there for man.
in_fresh bash -c "export DEBIAN_FRONTEND=noninteractive &&
  apt-get update && apt-get install -y --no-install-recommends man-db &&
  cd /tmp && apt-get install -y --no-install-recommends ./$name" >"$log" 2>&1 ||
  fail "apt-get install ./$name failed"
in_fresh dpkg -L neuralnetwork >"$work/paths.txt" || fail "dpkg -L neuralnetwork failed"

log=$work/commands.log
version=$(in_fresh nnet --version 2>"$log")
[ "$version" = "nnet 1.0.0" ] || fail "nnet --version printed '$version'"
in_fresh env MANPAGER=cat MANWIDTH=80 man nnet >"$log" 2>&1 || fail "man nnet failed"
grep -q '^NNET(1)' "$log" && grep -q '^COMMANDS' "$log" || fail "man nnet shows no nnet(1) with its commands"

in_fresh useradd --create-home --shell /bin/bash "$user" || fail "useradd failed"
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/neuralnetwork.desktop" | sed 's/ *%[a-zA-Z]//g')
[ -n "$command" ] || fail "the desktop entry has no Exec line"

log=$work/run.log
start_private_display "$work" || fail "Xvfb did not start"
# The command as a desktop starts it: no shell, its words as arguments.
read -r -a words <<<"$command"
as_user NN_TRAINING_THREADS="$(nproc)" "${words[@]}" </dev/null >"$log" 2>&1 &
run_pid=$!

running() { kill -0 "$run_pid" 2>/dev/null; }
# Writing the demo pictures comes first.
window=$(find_window "$run_pid" "$title" 900) || fail "$window"
echo "window $window on $DISPLAY"
folder=/home/$user/.local/share/neuralnetwork
head -n1 "$log" | grep -q "writing the demo pictures to $folder/data/train.bin" ||
  fail "the first start did not say it writes the demo pictures"
[ "$(stat -c %u "$root$folder/data/train.bin")" = "$(in_fresh id -u "$user")" ] ||
  fail "the demo pictures are not the user's"

# This machine's nnet, on the same file, gives the expected progress lines.
"$nnet" train --data "$root$folder/data/train.bin" >"$work/expected.txt" 2>"$work/nnet.err" ||
  fail "nnet train failed here: $(cat "$work/nnet.err")"
lines_out() {
  running || fail "the program ended while training"
  [ "$(grep -c '^case ' "$log")" -ge "$(wc -l <"$work/expected.txt")" ]
}
wait_for 1200 lines_out || fail "the program never printed all the progress lines"

why=$(tab_and_enter) || fail "$why"
convert "$work/enter.ppm" "$outdir/answer.png"

"$helper" close "$title" || fail "cannot ask the window to close"
ended() { ! running; }
wait_for 120 ended || fail "the program did not end after the window was closed"
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "the desktop entry's command ended with status $status"
grep '^case ' "$log" | diff "$work/expected.txt" - >"$work/diff.txt" ||
  fail "progress lines differ from nnet train here: $(head -n 5 "$work/diff.txt")"
cp "$log" "$outdir/run.log"

log=$work/purge.log
in_fresh env DEBIAN_FRONTEND=noninteractive apt-get purge -y neuralnetwork >"$log" 2>&1 ||
  fail "apt-get purge failed"
# Unknown to dpkg, or known as not installed (its second letter).
state=$(in_fresh dpkg-query -W -f='${db:Status-Abbrev}' neuralnetwork 2>/dev/null)
[ -z "$state" ] || [ "${state:1:1}" = n ] || fail "dpkg still has the package as '$state'"
# A path that is still there must belong to another package (/usr/bin).
while read -r path; do
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  in_fresh dpkg-query -S "$path" >/dev/null 2>&1 || echo "$path"
done <"$work/paths.txt" >"$work/left.txt"
[ -s "$work/left.txt" ] && fail "left behind: $(tr '\n' ' ' <"$work/left.txt")"
# The user's folder is the user's, and stays.
[ -f "$root$folder/data/train.bin" ] || fail "the purge removed the user's folder"

echo "PASS: installed on a fresh Debian 12, trained $(wc -l <"$work/expected.txt") progress lines" \
  "from the desktop entry, answered Tab and Enter, and purged $(wc -l <"$work/paths.txt") paths"
