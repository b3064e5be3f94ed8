# Shared by the scripts that drive an installed or freshly built program's
# window from outside: source it after private_display.sh, with `helper`
# (the e2e_helper program) and `work` (a folder for the captures) set.
#
#   find_window PID TITLE SECONDS   prints the id of the window of that
#                                   title once it shows (for `window`);
#                                   fails when PID has ended
#   settle NAME                     waits until the screen stays the same
#                                   for a second (NAME.ppm, NAME-later.ppm)
#   tab_and_enter                   Tab once the screen is settled, then
#                                   Enter once Tab's picture is: each must
#                                   change the screen (ready, tab, enter.ppm)
#   keep_captures OUTDIR            the captures in `work` as
#                                   OUTDIR/failed-NAME.png, for a failure
#                                   line: prints " (captures: PATH...)"
# Each prints what went wrong and returns 1.

capture() { xwd -root -silent | convert xwd:- -depth 8 "ppm:$1"; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }

screen_size() {
  xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'
}

# same_screen A B: the two captures are the same everywhere.
same_screen() {
  local width height
  read -r width height <<<"$(screen_size)"
  ! "$helper" differs "$1" "$2" 0 0 "$width" "$height"
}

find_window() {
  local pid=$1 title=$2 limit=$(($(date +%s) + $3)) found=""
  until [ -n "$found" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window appeared"; return 1; }
    [ "$(date +%s)" -lt "$limit" ] || { echo "no window titled \"$title\" within $3 s"; return 1; }
    sleep 0.2
    found=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)
  done
  echo "$found"
}

settle() {
  settled() {
    capture "$work/$1.ppm" && sleep 1 && capture "$work/$1-later.ppm" &&
      same_screen "$work/$1.ppm" "$work/$1-later.ppm"
  }
  wait_for 120 settled "$1" || { echo "the screen kept changing ($1)"; return 1; }
}

tab_and_enter() {
  # changed BEFORE AFTER: the screen differs from BEFORE now, kept as AFTER.
  changed() { capture "$work/$2.ppm" && ! same_screen "$work/$1-later.ppm" "$work/$2.ppm"; }
  settle ready || return 1
  keys Tab
  wait_for 120 changed ready tab || { echo "Tab did not change the picture"; return 1; }
  settle tab || return 1
  keys Return
  wait_for 120 changed tab enter || { echo "Enter did not change the text line"; return 1; }
}

keep_captures() {
  local outdir=$1 capture kept=()
  for capture in "$work"/*.ppm; do
    [ -f "$capture" ] || continue
    "${imagemagick:-convert}" "$capture" "$outdir/failed-$(basename "$capture" .ppm).png" &&
      kept+=("$outdir/failed-$(basename "$capture" .ppm).png")
  done
  ((${#kept[@]} == 0)) || echo " (captures: ${kept[*]})"
}
