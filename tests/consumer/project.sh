#!/usr/bin/env bash
# Checks of the project files that hosts meet before they build anything:
#  - peltools.pc finds its prefix from its own folder for each library folder;
#  - find_package(peltools QUIET) answers "not found" without TinyXML's
#    pkg-config file, and REQUIRED stops with a message that names it;
#  - peltools built as a subproject leaves its tests, benchmarks and tool out,
#    and the host links it.
#
#   tests/consumer/project.sh <prefix> <work-folder>    (prefix: an installed peltools)
set -euo pipefail
prefix=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
fail() { echo "$*" >&2; exit 1; }

libdirs="lib;lib64;lib/x86_64-linux-gnu"
cmake -S "$here/pc" -B "$work/pc" -DPC_LIBDIRS="$libdirs" >/dev/null
IFS=';' read -r -a dirs <<<"$libdirs"
for d in "${dirs[@]}"; do
  mkdir -p "$work/pc/include"
  export PKG_CONFIG_PATH="$work/pc/$d/pkgconfig"
  got_lib=$(realpath -m "$(pkg-config --variable=libdir peltools)")
  got_inc=$(realpath -m "$(pkg-config --variable=includedir peltools)")
  [ "$got_lib" = "$(realpath "$work/pc/$d")" ] || fail "peltools.pc in $d: libdir is $got_lib"
  [ "$got_inc" = "$(realpath "$work/pc/include")" ] || fail "peltools.pc in $d: includedir is $got_inc"
  unset PKG_CONFIG_PATH
done
echo "peltools.pc: prefix right for ${dirs[*]}"

# Without tinyxml.pc anywhere pkg-config looks.
hidden=(env PKG_CONFIG_LIBDIR="$work/nothing" PKG_CONFIG_PATH=)
cmake -S "$here/quiet" -B "$work/quiet-found" -DCMAKE_PREFIX_PATH="$prefix" >"$work/quiet-found.log" 2>&1 ||
  { cat "$work/quiet-found.log"; fail "find_package(peltools QUIET) stopped the configuration"; }
grep -q "peltools: found" "$work/quiet-found.log" || fail "find_package(peltools QUIET) did not find $prefix"
"${hidden[@]}" cmake -S "$here/quiet" -B "$work/quiet-hidden" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/quiet-hidden.log" 2>&1 ||
  { cat "$work/quiet-hidden.log"; fail "find_package(peltools QUIET) without tinyxml.pc stopped the configuration"; }
grep -q "peltools: not found" "$work/quiet-hidden.log" ||
  fail "find_package(peltools QUIET) without tinyxml.pc did not answer not found"
if "${hidden[@]}" cmake -S "$here" -B "$work/required-hidden" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/required-hidden.log" 2>&1; then
  fail "find_package(peltools REQUIRED) without tinyxml.pc configured"
fi
grep -q "tinyxml.pc" "$work/required-hidden.log" ||
  { cat "$work/required-hidden.log"; fail "find_package(peltools REQUIRED) did not name tinyxml.pc"; }
echo "find_package(peltools QUIET): not found without tinyxml.pc, found with it"

cmake -S "$here/subproject" -B "$work/subproject" >"$work/subproject.log" 2>&1 ||
  { cat "$work/subproject.log"; fail "the subproject build did not configure"; }
cmake --build "$work/subproject" -j "${PELTOOLS_JOBS:-$(nproc)}" --target consumer >>"$work/subproject.log" 2>&1 ||
  { tail -n 40 "$work/subproject.log"; fail "the subproject build failed"; }
"$work/subproject/consumer" >/dev/null || fail "the subproject consumer failed"
echo "subproject build: tests, benchmarks and tool off, host links peltools::peltools"
