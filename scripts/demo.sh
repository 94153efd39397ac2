#!/usr/bin/env bash
# Builds peltools and runs the peltool demo.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELTOOLS_BUILD_TESTS=OFF -DPELTOOLS_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target peltool
./build/tools/peltool demo "${1:-peltools-demo}"
