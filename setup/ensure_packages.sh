# Sourced by run.sh and test.sh: ensure_packages PURPOSE... installs the
# Debian packages of setup/packages.txt for those purposes that are missing
# (with apt-get, as root), or prints the commands that would and fails.

# packages_for PURPOSE...: the packages of those purposes, one a line.
packages_for() {
  local list
  list="$(dirname "${BASH_SOURCE[0]}")/packages.txt"
  local purpose
  for purpose in "$@"; do
    awk -v p="$purpose" '$1 == p { for (i = 2; i <= NF; i++) print $i }' "$list"
  done
}

ensure_packages() {
  local -a wanted=() missing=()
  mapfile -t wanted < <(packages_for "$@")
  local package needI386=0
  for package in "${wanted[@]}"; do
    # "PACKAGE/COMMAND": the package, unless COMMAND is on the PATH already
    # (npm comes with some builds of Node.js that conflict with Debian's).
    if [[ $package == */* ]]; then
      command -v "${package#*/}" >/dev/null 2>&1 && continue
      package=${package%%/*}
    fi
    [[ $package == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386 && needI386=1
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}. Install them as root with:" >&2
    ((needI386)) && echo "  dpkg --add-architecture i386" >&2
    echo "  apt-get update" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]}"
  ((needI386)) && dpkg --add-architecture i386
  apt-get update &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
