#!/usr/bin/env bash
# Builds peltools and runs every test: the strict build, the sanitizer build,
# and a consumer project built against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
out=${PELTOOLS_CHECK_DIR:-$root/build-check}
mkdir -p "$out"

echo "== strict build and tests"
cmake -S . -B "$out/strict" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOOLS_WERROR=ON >/dev/null
cmake --build "$out/strict" -j "$jobs"
ctest --test-dir "$out/strict" --output-on-failure -j "$jobs" --timeout 300

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake -S . -B "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DPELTOOLS_WERROR=ON -DPELTOOLS_SANITIZE=ON \
      -DPELTOOLS_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs" --timeout 600

echo "== install and consumer projects"
rm -rf "$out/prefix"
cmake --install "$out/strict" --prefix "$out/prefix" >/dev/null
bash tests/consumer/check.sh "$out/prefix" "$out/consumer"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh "$out/fuzz"
fi
echo "all checks passed"
