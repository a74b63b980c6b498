#!/usr/bin/env bash
# Sets up a fresh machine, builds the library twice (optimised, and with
# AddressSanitizer) and runs the whole test suite on private X servers; then
# builds the fuzz targets with clang and runs each for 30 s.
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
# The fuzz targets: the library's objects instrumented for coverage, ASan on.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUOLL_FUZZ=ON \
  -DQUOLL_ASAN=ON -DQUOLL_BENCH=OFF -DQUOLL_TESTS=ON > /dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers > build-fuzz.log 2>&1 || { tail -n 80 build-fuzz.log; exit 1; }
status=0
for variant in build build-asan; do
  echo "== tests ($variant)"
  (cd "$variant" && ctest -j "$jobs" --output-on-failure --no-tests=error) || status=1
done
echo "== fuzzing (30 s a target)"
tests/fuzz/run.sh build-fuzz 30 || status=1
exit $status
