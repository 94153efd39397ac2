#!/usr/bin/env bash
# Builds and runs the consumer program against an installed peltools, once
# through find_package and once through pkg-config.
#
#   tests/consumer/check.sh <prefix> <work-folder>
#
# <prefix> is where the package was installed (or unpacked); an empty prefix
# means the system's own folders, as after installing the Debian package.
set -euo pipefail
prefix=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"

if [ -n "$prefix" ]; then
  pc=$(find "$prefix" -name peltools.pc -path '*/pkgconfig/*' | head -n 1)
  [ -n "$pc" ] || { echo "no peltools.pc under $prefix" >&2; exit 1; }
  pcdir=$(dirname "$pc")
  libdir=$(dirname "$pcdir")
  cmake_args=(-DCMAKE_PREFIX_PATH="$prefix")
  export PKG_CONFIG_PATH="$pcdir"
  export LD_LIBRARY_PATH="$libdir"
else
  cmake_args=()
fi

cmake -S "$here" -B "$work/cmake" "${cmake_args[@]}" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
"$work/cmake/consumer"

# The .pc file locates the prefix from its own folder: its include and library
# folders must be the installed ones, wherever the tree is.
if [ -n "$prefix" ]; then
  headers=$(find "$prefix" -path '*/include/peltools' -type d | head -n 1)
  for pair in "libdir=$libdir" "includedir=$(dirname "$headers")"; do
    v=${pair%%=*}
    want=$(realpath "${pair#*=}")
    got=$(realpath -m "$(pkg-config --variable="$v" peltools)")
    [ "$got" = "$want" ] || { echo "peltools.pc: $v is $got, not $want" >&2; exit 1; }
  done
fi
flags=$(pkg-config --cflags --libs peltools)
case " $flags " in
  *" -std="*) echo "peltools.pc forces a language standard: $flags" >&2; exit 1 ;;
esac
# shellcheck disable=SC2086
c++ -std=c++20 "$here/main.cpp" -o "$work/pkgconfig-consumer" $flags
"$work/pkgconfig-consumer"
echo "consumer builds: find_package and pkg-config ok${prefix:+ (prefix $prefix)}"
