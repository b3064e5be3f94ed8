#!/bin/bash
# Runs a command on a private Xvfb display of its own:
#   with_xvfb.sh [XVFB_OPTIONS...] -- COMMAND [ARGS...]
# e.g. `with_xvfb.sh -extension MIT-SHM -- test` runs the test on a server
# without the shared memory extension. Exits with the command's status, or 77
# (a skip) when there is no Xvfb.
set -u
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  options+=("$1")
  shift
done
[ $# -gt 1 ] || { echo "usage: with_xvfb.sh [XVFB_OPTIONS...] -- COMMAND [ARGS...]" >&2; exit 2; }
shift
command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb" >&2; exit 77; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display number and writes it to fd 3 once it listens.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp "${options[@]}" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$work/display")" "$@"
