#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (address and undefined-behaviour
# sanitizers) and runs each for a bounded time on its seed corpus
# (fuzz/corpus/<target>), all targets in parallel. New inputs go to a scratch
# corpus, so the repository's seeds stay as they are; a dictionary
# fuzz/<target>.dict is used when there is one. Fails when any target finds a
# crash, a leak, a time-out or undefined behaviour; the input that did it is in
# <out>/artifacts/<target>/ (minimise it with -minimize_crash=1 and keep it in
# fuzz/regressions/<target>/, where tests/hardening replays it).
#
#   scripts/fuzz.sh [out-folder]     PELTOOLS_FUZZ_SECONDS=60 per target
#                                    PELTOOLS_FUZZ_JOBS=<build jobs, nproc>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build-fuzz}
seconds=${PELTOOLS_FUZZ_SECONDS:-60}
jobs=${PELTOOLS_FUZZ_JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOOLS_FUZZ=ON \
  -DPELTOOLS_BUILD_TESTS=OFF -DPELTOOLS_BUILD_BENCH=OFF -DPELTOOLS_BUILD_TOOLS=OFF >/dev/null
# Only the fuzzers: the shared library does not link in this configuration.
cmake --build "$out" -j "$jobs" --target peltools_fuzzers

targets=()
for d in fuzz/corpus/*/; do
  t=$(basename "$d")
  [ -x "$out/fuzz/$t" ] && targets+=("$t")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }

pids=()
for t in "${targets[@]}"; do
  scratch="$out/corpus/$t"
  rm -rf "$scratch" "$out/artifacts/$t" && mkdir -p "$scratch" "$out/artifacts/$t"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  (
    cd "$out/artifacts/$t"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$out/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/artifacts/$t/" "${dict[@]}" \
      -print_final_stats=1 "$scratch" "$root/fuzz/corpus/$t" >"$out/$t.log" 2>&1
  ) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $t: FAILED, see $out/$t.log and $out/artifacts/$t/"; tail -n 40 "$out/$t.log"; failed=1
  fi
done
exit $failed
