#!/usr/bin/env bash
# Builds peltool (Release, in build-demo/) and runs its demo, which writes a
# small survey into the folder given (default ./peltools-demo). One line per
# step; the build's own output goes to build-demo/build.log. Once built, a
# second run only checks that nothing changed and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-demo
log=$out/build.log
target=${1:-peltools-demo}
jobs=${PELTOOLS_JOBS:-$(nproc)}
mkdir -p "$out"

step() { printf 'demo: %s\n' "$*"; }
failed() {
  echo "demo: $1 failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
}

# Configured once; later builds re-run CMake themselves when a CMakeLists.txt
# changes. The mark is left only by a configuration that succeeded.
if [ ! -f "$out/.configured" ]; then
  step "configuring the Release build in $out/"
  cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DPELTOOLS_BUILD_TESTS=OFF \
    -DPELTOOLS_BUILD_BENCH=OFF >"$log" 2>&1 || failed "configuring"
  touch "$out/.configured"
else
  : >"$log"
fi
step "building peltool"
cmake --build "$out" -j "$jobs" --target peltool >>"$log" 2>&1 || failed "building"
step "running peltool demo $target"
"$out/tools/peltool" demo "$target"
