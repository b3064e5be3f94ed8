#!/bin/bash
# Speed of the web build in headless Chromium beside the Linux build (see
# bench_web.py): builds what is missing of the release and web presets, then
# prints the figures:
#   tests/web/bench_web.sh [--steps N] [--threads T] [--skip-ready] [--serving RUNS]
set -eu
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
[ -x build/release/tools/nnet ] || { cmake --preset release && cmake --build --preset release --target nnet -j 4; }
[ -f build/web/tools/nnet.js ] || { cmake --preset web && cmake --build --preset web -j 4; }
startup=()
[ -x build/release/bench/startup_bench ] && startup=(--startup-bench build/release/bench/startup_bench)
exec /usr/bin/python3 tests/web/bench_web.py build/web build/release/tools/nnet "${startup[@]}" "$@"
