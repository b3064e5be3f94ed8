#!/usr/bin/env bash
# Installs what the page's test runs in the browser (axe-core, at the version
# that tests/web/package-lock.json pins) into DIR/node_modules:
#
#   install_test_tools.sh DIR
#
# An install of the pinned version made before is kept as it is (so the test
# runs offline once it has been installed); without one the page's test says
# that axe-core is missing. Always exits 0: the test itself reports.
set -u
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$dir/"
pinned=$(sed -n '/"node_modules\/axe-core"/,/version/s/.*"version": "\(.*\)".*/\1/p' \
  "$here/package-lock.json")
installed=$(sed -n 's/^  "version": "\(.*\)".*/\1/p' "$dir/node_modules/axe-core/package.json" \
  2>/dev/null)
if [[ -n $pinned && $installed == "$pinned" ]]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing (setup/packages.txt lists it); axe-core is not installed" >&2
  exit 0
fi
if ! npm ci --prefix "$dir" --no-audit --no-fund --prefer-offline >"$dir/npm.log" 2>&1; then
  echo "npm ci failed (see $dir/npm.log); axe-core $pinned is not installed" >&2
fi
exit 0
