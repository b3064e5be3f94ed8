#!/usr/bin/env bash
# Fails when a kernel variant's name is written as a string literal anywhere
# in the shipped sources but the one list of variants; everything else asks
# that list (kernelVariantName). The names are read from the list itself.
# The CIFAR-100 class names hold "plain" (the landscape), which is no variant:
# the two files that list them are left out for that name alone. Tests may
# write the names. Run by hand or by ctest:
#   variant_names.sh [PROJECT_ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
list=engine/kernel_variant.cpp
mapfile -t names < <(sed -n 's/.*{KernelVariant::[A-Za-z0-9]*, "\([^"]*\)".*/\1/p' "$list")
if [[ ${#names[@]} -lt 2 ]]; then
  echo "FAIL: found ${#names[@]} variant names in $list; is it still the list?" >&2
  exit 1
fi
mapfile -t files < <(
  find app bench dataset engine fuzz recognizer tools web winshim \
    -type f \( -name '*.h' -o -name '*.cpp' \) ! -path "$list" | sort
)
status=0
for name in "${names[@]}"; do
  word=${name//-/\\-}
  # A literal that is the name or ends a path of names ("avx2",
  # "Floor/step/avx2"), outside comments and includes: prose such as "the
  # plain loops" is no name.
  pattern="(\"|/)$word\""
  for file in "${files[@]}"; do
    if [[ $name == plain && ($file == dataset/cifar100.cpp || $file == recognizer/classification.cpp) ]]
    then
      continue
    fi
    if hits=$(grep -nP "$pattern" "$file" | grep -vP '^[0-9]+:\s*(//|#\s*include)'); then
      echo "FAIL: $file writes the variant name $name:" >&2
      sed 's/^/  /' <<<"$hits" >&2
      status=1
    fi
  done
done
[[ $status -eq 0 ]] && echo "PASS: the ${#names[@]} variant names (${names[*]}) are written in $list only"
exit $status
