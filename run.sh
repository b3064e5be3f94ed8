#!/bin/bash
# Builds the Linux program and starts it from the repository root.
# On a fresh Debian machine it first installs what the build needs. Without
# data/train.bin, it writes demo pictures there first.
#   ./run.sh --cifar100     downloads the real CIFAR-100 pictures (161 MB)
#                           into data/ first instead ('nnet get-cifar100
#                           data'), when data/train.bin is missing
#   ./run.sh --web [PORT]   builds the web page instead (the web preset),
#                           installs the site alone into build/web-site and
#                           serves that on a local port (default 8000)
set -eu
cd "$(dirname "$0")"

source setup/ensure_packages.sh
if [ "${1:-}" = "--web" ]; then
  ensure_packages run web || exit 1
  cmake --preset web
  cmake --build --preset web -j "$(nproc)"
  # Only the site's own files are served, never the build folder around them.
  rm -rf build/web-site
  cmake --install build/web --prefix build/web-site >/dev/null
  echo "The page is served at the address below, cross-origin isolated so that its"
  echo "training runs on workers; open it in a browser. Ctrl-C stops the server."
  exec python3 tools/web/serve_web.py --port "${2:-8000}" build/web-site
fi
ensure_packages run || exit 1
cifar100=0
if [ "${1:-}" = "--cifar100" ]; then cifar100=1; fi

cmake --preset release
cmake --build --preset release --target neuralnetwork nnet -j "$(nproc)"

if [ ! -f data/train.bin ] && [ "$cifar100" = 1 ]; then
  echo "There is no data/train.bin: downloading the CIFAR-100 pictures (161 MB) into data/ with 'nnet get-cifar100'."
  SECONDS=0
  # The command says in a line why it failed; the program is not started then.
  build/release/tools/nnet get-cifar100 data || exit
  echo "The download took $((SECONDS / 60)) min $((SECONDS % 60)) s."
fi
if [ ! -f data/train.bin ]; then
  echo "There is no data/train.bin: writing demo pictures there with 'nnet demo-data'."
  build/release/tools/nnet demo-data data/train.bin
fi

xvfb_hint="Without a display, run it under Xvfb:  Xvfb :99 &  DISPLAY=:99 ./run.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: DISPLAY is not set. $xvfb_hint" >&2
  exit 1
fi
status=0
build/release/app/neuralnetwork || status=$?
# Status 3 is the program's own for an X display it could not open. Any other
# failure is not the display's: the program has said what went wrong.
if [ "$status" -eq 3 ]; then
  echo "The program could not open its window on DISPLAY=$DISPLAY. $xvfb_hint" >&2
fi
exit "$status"
