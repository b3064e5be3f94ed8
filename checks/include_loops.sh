#!/usr/bin/env bash
# Fails when the project's own sources include one another in a loop, naming
# the files of the loop. Every quoted include is taken from the project root,
# the including file's folder, or winshim/include, whichever holds it; the
# others (system and library headers) are left out. Run by hand or by ctest:
#   include_loops.sh [PROJECT_ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
edges=$(
  find app bench checks dataset engine fuzz recognizer tests tools winshim \
    -name '*.h' -o -name '*.cpp' | sort | while read -r file; do
    dir=$(dirname "$file")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$file" |
      while read -r name; do
        for candidate in "$name" "$dir/$name" "winshim/include/$name"; do
          if [[ -f $candidate ]]; then
            echo "$file $(realpath --relative-to=. "$candidate")"
            break
          fi
        done
      done
  done
)
count=$(wc -l <<<"$edges")
# tsort names the files of every loop on standard error and fails.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
if ! tsort <<<"$edges" >/dev/null 2>"$errors"; then
  echo "FAIL: the includes run in a loop:" >&2
  grep -v '^tsort: -: input contains a loop:$' "$errors" | sed 's/^tsort: /  /' >&2
  exit 1
fi
echo "PASS: no loop in $count includes of the project's own files"
