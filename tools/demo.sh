#!/usr/bin/env bash
# Sets up a fresh machine, builds the library and runs the demo program:
# tools/demo.sh [image-file]. Uses $DISPLAY, or a private Xvfb without one.
set -eu
cd "$(dirname "$0")/.."
tools/bootstrap.sh
cmake -S . -B build > /dev/null
cmake --build build -j "$(nproc)" --target quoll-demo > build.log 2>&1 || { tail -n 80 build.log; exit 1; }
exec build/examples/quoll-demo "$@"
