#!/usr/bin/env bash
# Fails when the project's own sources include one another in a loop, naming
# the units of the loop. A unit is a header and its source (a.h and a.cpp are
# the unit a), so a.cpp including b.h while b.cpp includes a.h is a loop too.
# Every source folder is scanned (all but the build's). Every include is taken
# from the project root, the including file's folder, or winshim/include,
# whichever holds it; the others (system and library headers) are left out.
# Run by hand or by ctest:
#   include_loops.sh [PROJECT_ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
edges=$(
  find . \( -path ./build -o -path ./.git -o -path ./data -o -name node_modules \) -prune -o \
    -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort |
    while read -r file; do
    dir=$(dirname "$file")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$file" |
      while read -r name; do
        for candidate in "$name" "$dir/$name" "winshim/include/$name"; do
          if [[ -f $candidate ]]; then
            from=${file%.*}
            to=$(realpath --relative-to=. "$candidate")
            to=${to%.*}
            [[ $from == "$to" ]] || echo "$from $to"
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
echo "PASS: no loop in $count includes among the units of the project's own files"
