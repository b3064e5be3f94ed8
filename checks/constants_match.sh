#!/bin/bash
# Every line that exp_constants prints must stand in the exponential's source
# (runs of spaces aside, which the formatter changes):
#   constants_match.sh EXP_CONSTANTS SOURCE
set -u
generator=$1 source=$2
squeeze() { tr -s ' ' | sed 's/^ //'; }
printed=$("$generator") || { echo "FAIL: $generator did not run" >&2; exit 1; }
text=$(squeeze <"$source")
missing=0
while IFS= read -r line; do
  line=$(squeeze <<<"$line")
  if ! grep -qF -- "$line" <<<"$text"; then
    echo "not in $source: $line" >&2
    missing=$((missing + 1))
  fi
done <<<"$printed"
[ "$missing" -eq 0 ] || { echo "FAIL: $missing constants differ from what $generator prints" >&2; exit 1; }
echo "PASS: $(wc -l <<<"$printed") constant lines match"
