#!/bin/bash
# run.sh blames the display only when the program could not open one, and
# makes data/train.bin first where it is missing (--cifar100: downloaded):
#   run_script_test.sh PROGRAM
# A copy of run.sh runs in a tree of its own, where cmake and the package
# check are stand-ins that succeed, build/release/app/neuralnetwork is
# either PROGRAM (the real one) or a stub that ends with a given status, and
# build/release/tools/nnet a stand-in that says how it was called.
set -u
program=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/build/release/app" "$tree/build/release/tools" "$tree/data" "$work/bin"
cp "$root/run.sh" "$tree/run.sh"
cp -r "$root/setup" "$tree/setup"
: >"$tree/data/train.bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
cat >"$work/stub" <<'EOF'
#!/bin/sh
echo "stub: started"
[ "$STUB_STATUS" -eq 0 ] || echo "stub: failed for its own reasons" >&2
exit "$STUB_STATUS"
EOF
# The nnet stand-in: get-cifar100 and demo-data write DIR/train.bin or DST
# (the download fails with its one line where NNET_FAILS is set).
cat >"$tree/build/release/tools/nnet" <<'EOF'
#!/bin/sh
echo "nnet: $*"
case "$1" in
  get-cifar100)
    if [ -n "${NNET_FAILS:-}" ]; then
      echo "nnet get-cifar100: https://example.invalid/cifar-100-binary.tar.gz: no network" >&2
      exit 1
    fi
    mkdir -p "$2" && : >"$2/train.bin" ;;
  demo-data) mkdir -p "$(dirname "$2")" && : >"$2" ;;
esac
EOF
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query" "$work/stub" "$tree/build/release/tools/nnet"

# A display number with no server (no socket, no lock file).
n=4242
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

# check WHAT PROGRAM STUB_STATUS DISPLAY EXPECTED_STATUS EXPECTED_LINE|-
# EXPECTED_LINE must be among run.sh's lines, or with "-" no line of run.sh's
# may name the display.
check() {
  local what=$1 which=$2 stub_status=$3 display=$4 expected=$5 line=$6 status=0
  if [ "$which" = real ]; then
    ln -sf "$program" "$tree/build/release/app/neuralnetwork"
  else
    ln -sf "$work/stub" "$tree/build/release/app/neuralnetwork"
  fi
  if [ -n "$display" ]; then
    PATH="$work/bin:$PATH" DISPLAY=$display STUB_STATUS=$stub_status \
      bash "$tree/run.sh" >"$work/out.txt" 2>&1 || status=$?
  else
    PATH="$work/bin:$PATH" STUB_STATUS=$stub_status env -u DISPLAY \
      bash "$tree/run.sh" >"$work/out.txt" 2>&1 || status=$?
  fi
  local ok=1
  [ "$status" -eq "$expected" ] || ok=0
  if [ "$line" = - ]; then
    ! grep -q "DISPLAY=" "$work/out.txt" || ok=0
  else
    grep -qF -- "$line" "$work/out.txt" || ok=0
  fi
  if [ "$ok" -eq 0 ]; then
    echo "FAIL: $what: status $status (expected $expected), output:" >&2
    sed 's/^/  /' "$work/out.txt" >&2
    failures=$((failures + 1))
  fi
}

check "no server on the display" real 0 ":$n" 3 "could not open its window on DISPLAY=:$n"
check "the program's own words" real 0 ":$n" 3 "neuralnetwork: cannot open the X display :$n"
check "DISPLAY not set" real 0 "" 1 "No X display: DISPLAY is not set"
check "another failure" stub 1 ":$n" 1 -
check "another failure's status" stub 5 ":$n" 5 -
check "success" stub 0 ":$n" 0 -

# check_data WHAT ARGUMENT HAS_DATA NNET_FAILS EXPECTED_STATUS LINES...: run.sh
# with ARGUMENT ("" for none), data/train.bin there first when HAS_DATA is 1;
# its output must be exactly LINES (the time taken written as TIME).
check_data() {
  local what=$1 argument=$2 has_data=$3 fails=$4 expected=$5 status=0
  shift 5
  rm -rf "$tree/data"
  if [ "$has_data" = 1 ]; then mkdir "$tree/data" && : >"$tree/data/train.bin"; fi
  ln -sf "$work/stub" "$tree/build/release/app/neuralnetwork"
  PATH="$work/bin:$PATH" DISPLAY=":$n" STUB_STATUS=0 NNET_FAILS=$fails \
    bash "$tree/run.sh" $argument >"$work/out.txt" 2>&1 || status=$?
  sed -E 's/took [0-9]+ min [0-9]+ s/took TIME/' "$work/out.txt" >"$work/said.txt"
  if [ "$status" -ne "$expected" ] || ! printf '%s\n' "$@" | cmp -s - "$work/said.txt"; then
    echo "FAIL: $what: status $status (expected $expected), output:" >&2
    sed 's/^/  /' "$work/out.txt" >&2
    failures=$((failures + 1))
  fi
}
fetch="There is no data/train.bin: downloading the CIFAR-100 pictures (161 MB) into data/ with 'nnet get-cifar100'."
demo="There is no data/train.bin: writing demo pictures there with 'nnet demo-data'."
check_data "the download" --cifar100 0 "" 0 "$fetch" "nnet: get-cifar100 data" \
  "The download took TIME." "stub: started"
check_data "a failed download" --cifar100 0 1 1 "$fetch" "nnet: get-cifar100 data" \
  "nnet get-cifar100: https://example.invalid/cifar-100-binary.tar.gz: no network"
check_data "the download with data there" --cifar100 1 "" 0 "stub: started"
check_data "the demo pictures" "" 0 "" 0 "$demo" "nnet: demo-data data/train.bin" "stub: started"

[ "$failures" -eq 0 ] || exit 1
echo "PASS: run.sh's messages and its training data"
