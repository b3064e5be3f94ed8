# Sourced by the tests that need a fresh, minimal Debian 12 system: a root
# folder made with debootstrap from this machine's own package source, in
# which commands run through chroot.
#
#   fresh_root_available      0 when a fresh root can be made here; else
#                             prints why not and returns 1
#   make_fresh_root DIR       a new minimal Debian 12 in DIR (from a cached
#                             copy after the first time)
#   in_root DIR CMD...        runs CMD in DIR as root, with /proc, /sys and
#                             /dev mounted in a mount namespace of its own
#   copy_project SRC DEST     copies the project's own files to DEST
#   remove_root DIR           ends what still runs in DIR and removes it,
#                             never anything mounted under it
#
# The root shares the machine's network and IPC namespaces, so an X server
# of the machine (it listens on an abstract socket) is reachable from inside
# with the same DISPLAY, shared memory included.

FRESH_SUITE=bookworm
FRESH_CACHE=${NN_FRESH_CACHE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/fresh}

# The machine's own Debian archive for the suite, as apt is configured.
fresh_source() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(IDENTIFIER)' 2>/dev/null |
    awk -v suite="$FRESH_SUITE" '$2 == suite && $3 == "Packages" { print $1; exit }'
}

fresh_root_available() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "a fresh Debian system needs root (debootstrap and chroot)"
    return 1
  fi
  local tool
  for tool in debootstrap chroot unshare; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; return 1; }
  done
  local source
  source=$(fresh_source)
  if [[ -z $source ]]; then
    echo "apt has no source for $FRESH_SUITE"
    return 1
  fi
  # Reachable when its release file can be fetched.
  if ! /usr/lib/apt/apt-helper download-file "${source%/}/dists/$FRESH_SUITE/Release" \
    "$(mktemp -d)/Release" >/dev/null 2>&1; then
    echo "the package source $source cannot be reached"
    return 1
  fi
}

# copy_apt_settings DIR: the machine's package sources and its settings of
# how to reach them (the Acquire options), so that apt in the root fetches
# from where the machine's own apt does.
copy_apt_settings() {
  local dir=$1 file
  rm -f "$dir/etc/apt/sources.list"
  [[ -f /etc/apt/sources.list ]] && cp /etc/apt/sources.list "$dir/etc/apt/"
  for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] && cp "$file" "$dir/etc/apt/sources.list.d/"
  done
  for file in /etc/apt/apt.conf.d/*; do
    [[ -f $file ]] && grep -q 'Acquire::' "$file" && cp "$file" "$dir/etc/apt/apt.conf.d/"
  done
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}

make_fresh_root() {
  local dir=$1
  local cache=$FRESH_CACHE/$FRESH_SUITE-minbase.tar
  mkdir -p "$FRESH_CACHE" "$dir"
  (
    # One debootstrap at a time; the others wait and take its copy.
    flock 9
    if [[ ! -s $cache ]]; then
      local work
      work=$(mktemp -d "$FRESH_CACHE/debootstrap.XXXXXX")
      if ! debootstrap --variant=minbase "$FRESH_SUITE" "$work" "$(fresh_source)" \
        >"$FRESH_CACHE/debootstrap.log" 2>&1; then
        echo "debootstrap failed; its log: $FRESH_CACHE/debootstrap.log" >&2
        remove_root "$work"
        exit 1
      fi
      tar -C "$work" -cf "$cache.part" . && mv "$cache.part" "$cache"
      remove_root "$work"
    fi
  ) 9>"$FRESH_CACHE/lock" || return 1
  tar -C "$dir" -xf "$cache" || return 1
  # A root folder that only root may enter keeps apt's own user out.
  chmod 755 "$dir"
  copy_apt_settings "$dir"
}

in_root() {
  local dir=$1
  shift
  # Mounts made in a private namespace vanish with it and never show outside.
  # Inside a chroot (this check run within a fresh root), "/" is no mount
  # point and cannot be made private; the namespace then keeps the
  # propagation of the one around it.
  local propagation=private
  mountpoint -q / || propagation=unchanged
  unshare --mount --propagation "$propagation" -- bash -c '
    dir=$1
    shift
    mount -t proc proc "$dir/proc" &&
      mount -t sysfs sysfs "$dir/sys" &&
      mount --rbind /dev "$dir/dev" || exit 125
    exec chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root TERM=dumb LANG=C.UTF-8 DISPLAY="${DISPLAY:-}" "$@"
  ' in_root "$dir" "$@"
}

# kill_root_processes DIR: ends every process whose root is DIR.
kill_root_processes() {
  local dir process pids=()
  dir=$(realpath "$1")
  for process in /proc/[0-9]*; do
    [[ $(readlink "$process/root" 2>/dev/null) == "$dir" ]] && pids+=("${process#/proc/}")
  done
  ((${#pids[@]} == 0)) || kill -KILL "${pids[@]}" 2>/dev/null
}

# copy_project SRC DEST: the project's own files, without what builds and runs
# leave behind: those that git keeps (as they are in the work tree) in a git
# work tree, else everything but build/ and data/.
copy_project() {
  local src=$1 dest=$2
  mkdir -p "$dest"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
      tar -C "$dest" -xf -
  else
    tar -C "$src" --exclude=./build --exclude=./data -cf - . | tar -C "$dest" -xf -
  fi
}

remove_root() {
  local dir=$1
  [[ -d $dir ]] || return 0
  kill_root_processes "$dir"
  if findmnt -rn -o TARGET | grep -q "^$(realpath "$dir")/"; then
    echo "not removing $dir: something is still mounted under it" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

# The frame of a test that runs something in a fresh root on a private
# display. begin_fresh_test OUTDIR makes a work folder ($work) with the
# root's place ($root), clears OUTDIR of an earlier run's failures, and on
# exit stops the program ($run_pid) and the display ($xvfb_pid) and removes
# the root and the work folder. fail WHAT then says what went wrong, with the
# end of the log in $log (kept in OUTDIR) and the captures that
# keep_captures (tests/e2e/window_steps.sh) keeps.
begin_fresh_test() {
  outdir=$1
  work=$(mktemp -d)
  root=$work/root
  xvfb_pid="" run_pid="" log=""
  mkdir -p "$outdir"
  rm -f "$outdir"/failed-*.png
  trap end_fresh_test EXIT
}
end_fresh_test() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  remove_root "$root"
  rm -rf "$work"
}
fail() {
  local kept
  kept=$(keep_captures "$outdir")
  [ -n "$log" ] && [ -f "$log" ] && cp "$log" "$outdir/" && tail -n 20 "$log" >&2
  echo "FAIL: $*$kept" >&2
  exit 1
}
