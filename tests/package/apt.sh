#!/usr/bin/env bash
# The Debian packages of a build as a user meets them, installed with apt
# (needs root, or sudo):
#
# 1. libpeltools1, libpeltools-dev and peltool installed together; the
#    consumer projects built against them; peltool --version and man peltool;
#    then purged, leaving nothing behind.
# 2. An upgrade: these packages installed, then the packages of the next
#    build, made from a copy of the sources with the version number bumped
#    (and a changelog entry for it), installed over them: the library's new
#    file replaces the old one under the same SONAME, a program built against
#    the old version still runs, peltool names the new version; then purged.
# 3. A machine with the single peltools package of earlier builds: the split
#    packages replace it.
#
#   tests/package/apt.sh <build-folder> <work-folder>
#
# When peltools packages were installed before, the packages of this build
# are installed again at the end.
set -euo pipefail
build=$(realpath "$1")
work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${PELTOOLS_JOBS:-$(nproc)}
rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")
fail() { echo "package install check: $*" >&2; exit 1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
# apt's output goes to a log, shown when it fails; it waits for the dpkg lock
# when another apt run holds it.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get $1 failed"; }
}
packages=(libpeltools1 libpeltools-dev peltool)
debs_of() { for p in "${packages[@]}"; do ls "$1/${p}"_*.deb; done; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=/usr/lib/$multiarch
# ldconfig and ldd may name the library by /lib (a link to /usr/lib on Debian 12).
libdir_re="(/usr)?/lib/$multiarch"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
before=()
for p in "${packages[@]}" peltools; do
  if installed "$p"; then before+=("$p"); fi
done
if [ ${#before[@]} -gt 0 ]; then
  echo "already installed: ${before[*]}; the packages of this build are installed at the end"
fi
purge_all() {
  local present=()
  for p in "${packages[@]}" peltools; do
    if installed "$p" || dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'config-files'; then
      present+=("$p")
    fi
  done
  if [ ${#present[@]} -gt 0 ]; then apt_get purge "${present[@]}"; fi
}
nothing_left() {
  for p in "${packages[@]}" peltools; do
    ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed\|config-files' ||
      fail "$p is still known to dpkg after the purge"
  done
  for f in /usr/bin/peltool /usr/include/peltools "$libdir"/libpeltools.so* /usr/share/doc/libpeltools1 \
    /usr/share/doc/peltool /usr/share/man/man1/peltool.1.gz; do
    [ ! -e "$f" ] || fail "$f is left after the purge"
  done
  ! ldconfig -p | grep -q libpeltools || fail "ldconfig's cache still names libpeltools after the purge"
}
purge_all

version=$(dpkg-deb -f "$(ls "$build"/libpeltools1_*.deb)" Version)
mapfile -t debs < <(debs_of "$build")

echo "== installed together with apt: ${debs[*]##*/}"
apt_get install "${debs[@]}"
[ "$(/usr/bin/peltool --version)" = "peltool $version" ] || fail "peltool --version: $(/usr/bin/peltool --version)"
# The trigger ran ldconfig: the library is in the cache under its SONAME.
ldconfig -p | grep -Eq "libpeltools\.so\.1 .*=> $libdir_re/libpeltools\.so\.1$" ||
  fail "ldconfig's cache does not name $libdir/libpeltools.so.1"
bash "$root/tests/consumer/check.sh" "" "$work/consumer-system"
/usr/bin/peltool units 1 --to in
# man as a user runs it, finding the page by its name.
MANWIDTH=80 man --warnings peltool >"$work/man.txt" 2>"$work/man-warnings.txt" || fail "man peltool failed"
[ ! -s "$work/man-warnings.txt" ] || { cat "$work/man-warnings.txt" >&2; fail "man peltool warns"; }
grep -q 'EXIT STATUS' "$work/man.txt" || fail "man peltool shows no EXIT STATUS section"
echo "man peltool: $(wc -l <"$work/man.txt") lines, no warnings"
apt_get purge "${packages[@]}"
nothing_left
echo "installed, used and purged: nothing left"

echo "== upgrade to the next build"
# The next build: the same sources with the patch version one higher.
next_version=$(echo "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
mkdir -p "$work/next-src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z | (cd "$root" && xargs -0 cp --parents -t "$work/next-src")
else
  (cd "$root" && find . -path './build*' -prune -o -type f -print0 | xargs -0 cp --parents -t "$work/next-src")
fi
sed -i "0,/project(peltools VERSION $version/s//project(peltools VERSION $next_version/" \
  "$work/next-src/CMakeLists.txt"
grep -q "project(peltools VERSION $next_version" "$work/next-src/CMakeLists.txt" ||
  fail "could not bump the version in the copy's CMakeLists.txt"
# The new entry is a day younger than the latest one.
last_date=$(sed -n 's/^ -- .*>  //p' "$root/cmake/debian/changelog" | head -n 1)
{
  printf 'peltools (%s) unstable; urgency=medium\n\n' "$next_version"
  printf '  * Next build, made by the package checks to test the upgrade.\n\n'
  printf ' -- peltools maintainers <maintainers@peltools.example>  %s\n\n' "$(LC_ALL=C date -R -u -d "$last_date + 1 day")"
  cat "$root/cmake/debian/changelog"
} >"$work/next-src/cmake/debian/changelog"
cmake -S "$work/next-src" -B "$work/next-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPELTOOLS_BUILD_TESTS=OFF -DPELTOOLS_BUILD_BENCH=OFF >"$work/next-build.log" 2>&1 &&
  cmake --build "$work/next-build" -j "$jobs" >>"$work/next-build.log" 2>&1 &&
  (cd "$work/next-build" && cpack -G DEB >>"$work/next-build.log" 2>&1) ||
  { tail -n 30 "$work/next-build.log" >&2; fail "the next build failed"; }
bash "$here/lint.sh" "$work/next-build" "$work/next-lint" >/dev/null
mapfile -t next_debs < <(debs_of "$work/next-build")

apt_get install "${debs[@]}"
bash "$root/tests/consumer/check.sh" "" "$work/consumer-old"
apt_get install "${next_debs[@]}"
for p in "${packages[@]}"; do
  got=$(dpkg-query -W -f='${Version}' "$p")
  [ "$got" = "$next_version" ] || fail "$p is at $got after the upgrade, not $next_version"
done
[ "$(/usr/bin/peltool --version)" = "peltool $next_version" ] || fail "peltool --version after the upgrade: $(/usr/bin/peltool --version)"
[ "$(readlink "$libdir/libpeltools.so.1")" = "libpeltools.so.$next_version" ] ||
  fail "libpeltools.so.1 points to $(readlink "$libdir/libpeltools.so.1") after the upgrade"
[ ! -e "$libdir/libpeltools.so.$version" ] || fail "the old libpeltools.so.$version is left after the upgrade"
# A program built against the old version runs with the new library.
"$work/consumer-old/cmake/consumer" >/dev/null || fail "a program built against $version fails with $next_version"
ldd "$work/consumer-old/cmake/consumer" | grep -Eq "libpeltools\.so\.1 => $libdir_re/libpeltools\.so\.1 " ||
  fail "the old program does not load $libdir/libpeltools.so.1"
/usr/bin/peltool demo "$work/demo-upgraded" >/dev/null
echo "upgraded $version -> $next_version: peltool and a program built against $version run"
apt_get purge "${packages[@]}"
nothing_left

echo "== the split packages replace the single peltools package of earlier builds"
# That package held everything: the library with its link, headers, CMake
# package, pkg-config file and peltool.
old="$work/single/root"
DESTDIR="$old" cmake --install "$build" >/dev/null
mkdir -p "$old/DEBIAN"
cat >"$old/DEBIAN/control" <<EOF
Package: peltools
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: peltools maintainers <maintainers@peltools.example>
Depends: $(dpkg-deb -f "$(ls "$build"/libpeltools1_*.deb)" Depends)
Description: peltools as one package
 The library, its development files and peltool in one package.
EOF
dpkg-deb --build --root-owner-group "$old" "$work/single/peltools_${version}_$(dpkg --print-architecture).deb" >/dev/null
apt_get install "$work/single/peltools_${version}_"*.deb
apt_get install "${debs[@]}"
! installed peltools || fail "peltools is still installed beside the split packages"
[ "$(/usr/bin/peltool --version)" = "peltool $version" ] || fail "peltool --version: $(/usr/bin/peltool --version)"
bash "$root/tests/consumer/check.sh" "" "$work/consumer-replaced" >/dev/null
apt_get purge "${packages[@]}"
nothing_left
echo "peltools replaced by the split packages"

if [ ${#before[@]} -gt 0 ]; then
  apt_get install "${debs[@]}"
  echo "installed again (peltools packages were installed before): ${packages[*]}"
fi
echo "Debian packages: install, man page, upgrade and purge ok"
