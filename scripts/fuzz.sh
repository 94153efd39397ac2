#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 and runs each for a bounded time on
# its seed corpus (fuzz/corpus/<target>). New inputs go to a scratch corpus, so
# the repository's seeds stay as they are. Fails when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build-fuzz}
seconds=${PELTOOLS_FUZZ_SECONDS:-60}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOOLS_FUZZ=ON \
  -DPELTOOLS_BUILD_TESTS=OFF -DPELTOOLS_BUILD_BENCH=OFF -DPELTOOLS_BUILD_TOOLS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)"

targets=()
for d in fuzz/corpus/*/; do
  t=$(basename "$d")
  [ -x "$out/fuzz/$t" ] && targets+=("$t")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }

pids=()
for t in "${targets[@]}"; do
  scratch="$out/corpus/$t"
  rm -rf "$scratch" && mkdir -p "$scratch" "$out/artifacts/$t"
  (
    cd "$out/artifacts/$t"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$out/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$scratch" "$root/fuzz/corpus/$t" >"$out/$t.log" 2>&1
  ) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${targets[$i]}: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/${targets[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz ${targets[$i]}: FAILED, see $out/${targets[$i]}.log"; tail -n 40 "$out/${targets[$i]}.log"; failed=1
  fi
done
exit $failed
