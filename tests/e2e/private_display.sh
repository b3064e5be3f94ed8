# Shared by the scripts that run a program on an X display of their own:
# source it, then call start_private_display.

# wait_for SECONDS COMMAND...: polls until the command succeeds; fails after
# SECONDS without it.
wait_for() {
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.2
  done
}

# start_private_display DIR [WIDTHxHEIGHT]: starts Xvfb on a display number it
# picks itself (it writes it to fd 3, here DIR/display, once it listens), with
# its log in DIR/xvfb.log; sets xvfb_pid and exports DISPLAY. Fails when it
# has not started within 30 s.
start_private_display() {
  local dir=$1 screen=${2:-640x480}
  rm -f "$dir/display"
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  wait_for 30 test -s "$dir/display" || return 1
  export DISPLAY=":$(head -n1 "$dir/display")"
}
