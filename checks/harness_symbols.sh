#!/usr/bin/env bash
# Fails when a shipped program holds any of the stand-in's test hooks: the
# call record and its wrappers of the services, the failure to come, the
# display in memory, or anything else the test-hooks library defines. Run by
# ctest, or by hand:
#   harness_symbols.sh TEST_HOOKS_LIBRARY PROGRAM...
set -euo pipefail
hooks=$1
shift
# Every function and variable the hooks library defines for others to call
# (its weak symbols are the standard library's, which the program may share),
# and the names of the hooks' own types and of the linker's wrappers, found
# inside any symbol (CallWatch is the name a watch of the calls inside the
# shim would have: there is none).
mapfile -t names < <(nm --defined-only --extern-only --format=posix "$hooks" 2>/dev/null |
  awk 'NF >= 2 && $2 ~ /^[TDBR]$/ { print $1 }' | sort -u)
types=(ShimCall CallRecord CallWatch HeadlessDisplay headlessDisplay __wrap_ __real_)
if [[ ${#names[@]} -lt 10 ]]; then
  echo "FAIL: $hooks defines only ${#names[@]} symbols; is it the test-hooks library?" >&2
  exit 1
fi
status=0
for program in "$@"; do
  symbols=$(nm --format=posix "$program" 2>/dev/null | awk '{ print $1 }')
  if ! grep -qx 'main' <<<"$symbols"; then
    echo "FAIL: $program has no symbol table to look in" >&2
    status=1
    continue
  fi
  found=$(
    grep -Fx -f <(printf '%s\n' "${names[@]}") <<<"$symbols"
    grep -F -f <(printf '%s\n' "${types[@]}") <<<"$symbols"
  ) || true
  if [[ -n $found ]]; then
    echo "FAIL: $program holds test hooks:" >&2
    sed 's/^/  /' <<<"$found" >&2
    status=1
  else
    echo "PASS: $program holds none of the ${#names[@]} test-hook symbols"
  fi
done
exit $status
