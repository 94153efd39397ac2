#!/usr/bin/env bash
# Builds and runs the consumer program against an installed peltools, once
# through find_package and once through pkg-config.
set -euo pipefail
prefix=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$work/cmake/consumer"

libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs peltools)
# shellcheck disable=SC2086
c++ "$here/main.cpp" -o "$work/pkgconfig-consumer" $flags
LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/pkgconfig-consumer"
echo "consumer builds: find_package and pkg-config ok"
