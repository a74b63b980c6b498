#!/usr/bin/env bash
# Sets up a fresh machine, builds the library twice (optimised, and with
# AddressSanitizer) and runs the whole test suite on private X servers.
set -eu
cd "$(dirname "$0")/.."
tools/bootstrap.sh
jobs=$(nproc)
for variant in build build-asan; do
  # Tests on whatever an earlier configure of the folder said.
  flags=(-DQUOLL_TESTS=ON)
  [ "$variant" = build-asan ] && flags+=(-DQUOLL_ASAN=ON -DCMAKE_BUILD_TYPE=Debug -DQUOLL_BENCH=OFF)
  cmake -S . -B "$variant" "${flags[@]}" > /dev/null
  cmake --build "$variant" -j "$jobs" > "$variant.log" 2>&1 || { tail -n 80 "$variant.log"; exit 1; }
done
status=0
for variant in build build-asan; do
  echo "== tests ($variant)"
  (cd "$variant" && ctest -j "$jobs" --output-on-failure --no-tests=error) || status=1
done
exit $status
