#!/usr/bin/env bash
# Builds peltools and runs every check: the source format, the strict build
# (RelWithDebInfo) and the strict Release build with their tests, the sanitizer
# build and its tests, the ThreadSanitizer build of the multi-threaded tests,
# the Debian packages (lintian), consumer projects against the installed and
# the unpacked packages, the project files as hosts meet them, and the bounded
# fuzz runs. Needs no root.
#
#   PELTOOLS_CHECK_DIR=<folder, default build-check>  PELTOOLS_JOBS=<default nproc>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${PELTOOLS_JOBS:-$(nproc)}
out=${PELTOOLS_CHECK_DIR:-$root/build-check}
mkdir -p "$out"

echo "== source format (.clang-format)"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git -C "$root" ls-files -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
else
  mapfile -t sources < <(find . -path './build*' -prune -o -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' \
    -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi
if ! clang-format-14 --dry-run -Werror "${sources[@]}" 2>/dev/null; then
  for f in "${sources[@]}"; do
    clang-format-14 --dry-run -Werror "$f" >/dev/null 2>&1 || echo "not formatted: $f (clang-format-14 -i $f)"
  done
  exit 1
fi

echo "== strict build and tests"
cmake -S . -B "$out/strict" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOOLS_WERROR=ON >/dev/null
cmake --build "$out/strict" -j "$jobs"
ctest --test-dir "$out/strict" --output-on-failure -j "$jobs" --timeout 300

echo "== strict Release build, tests and Debian packages"
cmake -S . -B "$out/release" -DCMAKE_BUILD_TYPE=Release -DPELTOOLS_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out/release" -j "$jobs"
ctest --test-dir "$out/release" --output-on-failure -j "$jobs" --timeout 300
# Debian packages: libpeltools1, libpeltools-dev and peltool (and their
# -dbgsym .ddeb files), checked by lintian and tests/package/lint.sh.
rm -f "$out/release"/*.deb "$out/release"/*.ddeb
(cd "$out/release" && cpack -G DEB >/dev/null)
bash tests/package/lint.sh "$out/release" "$out/package-lint"
mapfile -t debs < <(for p in libpeltools1 libpeltools-dev peltool; do ls "$out/release/${p}"_*.deb; done)

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake -S . -B "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DPELTOOLS_WERROR=ON -DPELTOOLS_SANITIZE=ON \
      -DPELTOOLS_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer build and the multi-threaded tests"
# Only what runs on several threads at once is built here: the library, the
# tool's DXF passes and those tests.
cmake -S . -B "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DPELTOOLS_WERROR=ON -DPELTOOLS_SANITIZE=thread \
      -DPELTOOLS_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/tsan" -j "$jobs" --target FTPObserverThreadsTest FTPThreadsTest \
  FTPFolderSyncServersTest DxfStreamWriterTest PeltoolTest
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$out/tsan/tests/net/FTPObserverThreadsTest"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$out/tsan/tests/net/FTPThreadsTest"
# Folder jobs over several connections at once.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$out/tsan/tests/net/FTPFolderSyncServersTest" \
  --gtest_filter='*Parallel*:*UploadOnly*:*Digests*'
# DXF entities formatted on several threads at once.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$out/tsan/tests/dxf/DxfStreamWriterTest" \
  --gtest_filter='DxfEntityBatch.*'
# peltool dxf's two passes, their blocks and parts on several threads.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$out/tsan/tests/tools/PeltoolTest" \
  --gtest_filter='DxfFirstPass.*:DxfSecondPass.*'


echo "== install, package contents and consumer projects"
rm -rf "$out/prefix" "$out/unpacked"
cmake --install "$out/strict" --prefix "$out/prefix" >/dev/null
bash tests/consumer/check.sh "$out/prefix" "$out/consumer"
# The packages unpacked together somewhere else than /usr: everything they
# hold, found through its own relative paths.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$out/unpacked"; done
for f in usr/bin/peltool usr/include/peltools/peltools.h usr/lib/x86_64-linux-gnu/libpeltools.so \
  usr/lib/x86_64-linux-gnu/pkgconfig/peltools.pc usr/lib/x86_64-linux-gnu/cmake/peltools/peltoolsConfig.cmake \
  usr/share/man/man1/peltool.1.gz; do
  [ -e "$out/unpacked/$f" ] || { echo "the packages lack /$f" >&2; exit 1; }
done
# cmake --install puts the manual page where man finds it too.
[ -f "$out/prefix/share/man/man1/peltool.1.gz" ] || { echo "cmake --install leaves out peltool.1" >&2; exit 1; }
bash tests/consumer/check.sh "$out/unpacked/usr" "$out/consumer-unpacked"
# The packaged peltool runs from there on its own (no LD_LIBRARY_PATH, no font
# beside it) and writes what the built one writes.
rm -rf "$out/demo-build" "$out/demo-package"
"$out/release/tools/peltool" demo "$out/demo-build" >/dev/null
env -u LD_LIBRARY_PATH "$out/unpacked/usr/bin/peltool" demo "$out/demo-package" >/dev/null
for f in survey.dxf profile.png deviations.png; do
  cmp "$out/demo-build/$f" "$out/demo-package/$f" ||
    { echo "the packaged peltool wrote another $f than the built one" >&2; exit 1; }
done
echo "packaged peltool: same demo output as the built one"
PELTOOLS_JOBS=$jobs bash tests/consumer/project.sh "$out/prefix" "$out/project"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh "$out/fuzz"
fi
echo "all checks passed"
