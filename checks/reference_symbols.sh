#!/usr/bin/env bash
# Fails when a shipped program holds anything the reference engine defines
# (the general network, its dispatch and step, dropout, the network copy):
# only the tests and the benchmarks link it. Run by ctest, or by hand:
#   reference_symbols.sh REFERENCE_LIBRARY PROGRAM...
set -euo pipefail
library=$1
shift
mapfile -t names < <(nm --defined-only --extern-only --format=posix "$library" 2>/dev/null |
  awk 'NF >= 2 && $2 ~ /^[TDBR]$/ { print $1 }' | sort -u)
if [[ ${#names[@]} -lt 10 ]]; then
  echo "FAIL: $library defines only ${#names[@]} symbols; is it the reference engine?" >&2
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
  found=$(grep -Fx -f <(printf '%s\n' "${names[@]}") <<<"$symbols") || true
  if [[ -n $found ]]; then
    echo "FAIL: $program holds the reference engine:" >&2
    sed 's/^/  /' <<<"$found" >&2
    status=1
  else
    echo "PASS: $program holds none of the reference engine's ${#names[@]} symbols"
  fi
done
exit $status
