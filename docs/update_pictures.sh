#!/usr/bin/env bash
# Updates the README's pictures that the tests take: docs/web.png from the
# page test (ctest --preset web -R web_page) and docs/screenshot.png from the
# Linux window test (ctest --preset release -R e2e_window_linux). The tests
# keep their pictures under build/ and never write into docs/; this script
# copies them here, on demand.
#
#   docs/update_pictures.sh          copies the pictures of the last test runs
#   docs/update_pictures.sh --run    runs those two tests first
#
# The builds (cmake --preset release, cmake --preset web) must be there.
set -euo pipefail
cd "$(dirname "$0")/.."

run=false
case "${1:-}" in
  --run) run=true ;;
  "") ;;
  *)
    echo "usage: docs/update_pictures.sh [--run]" >&2
    exit 2
    ;;
esac

# Each picture: the README's file, the test's own file, and the test.
pictures=(
  "docs/web.png|build/web/tests/web/page/page-camera-isolated.png|web|web_page"
  "docs/screenshot.png|build/release/tests/e2e/linux/screenshot.png|release|e2e_window_linux"
)

status=0
for entry in "${pictures[@]}"; do
  IFS='|' read -r target taken preset test <<<"$entry"
  if $run && ! ctest --preset "$preset" -R "^${test}\$"; then
    echo "$target: not updated, as the test $test failed" >&2
    status=1
    continue
  fi
  if [[ ! -f $taken ]]; then
    echo "$target: not updated, as $taken is missing; it is made by" \
      "ctest --preset $preset -R '^${test}\$' (or run this script with --run)" >&2
    status=1
    continue
  fi
  cp "$taken" "$target"
  echo "$target: from $taken"
done
exit $status
