#!/usr/bin/env bash
# Checks the Debian packages that cpack -G DEB made in a build folder, as
# Debian's own tools and a packager see them: lintian without errors or
# warnings, the files each package must (and must not) hold, the control
# files of a shared library package, stripped binaries, the version of the
# changelog, and the manual page through man --warnings. Needs no root.
#
#   tests/package/lint.sh <build-folder> <work-folder>
set -euo pipefail
build=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "package check: $*" >&2; exit 1; }

debs=()
for p in libpeltools1 libpeltools-dev peltool; do
  mapfile -t found < <(find "$build" -maxdepth 1 -name "${p}_*.deb")
  [ ${#found[@]} -eq 1 ] || fail "expected one ${p}_*.deb in $build, found ${#found[@]}"
  debs+=("${found[0]}")
done
version=$(dpkg-deb -f "${debs[0]}" Version)

echo "lintian on ${debs[*]##*/}"
# Tags of the levels error and warning fail; an override in a package (in
# /usr/share/lintian/overrides) needs a comment that says why the tag does not
# apply. lintian's own notice about running as root is not a tag.
if ! lintian --fail-on error,warning --display-info "${debs[@]}" >"$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt" >&2
  fail "lintian found errors or warnings"
fi
grep -v '^running with root privileges' "$work/lintian.txt" || true

for deb in "${debs[@]}"; do
  p=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$p has another version than $version"
  dpkg-deb -x "$deb" "$work/$p"
  dpkg-deb -e "$deb" "$work/$p.control"
  doc="$work/$p/usr/share/doc/$p"
  head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$p: copyright is not in the machine-readable format"
  top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
  [[ "$top" == "peltools ($version) "* ]] ||
    fail "$p: the changelog's latest entry is '$top', not version $version"
  # Every ELF file is stripped; its symbols are in the -dbgsym package.
  while IFS= read -r -d '' f; do
    if file -b "$f" | grep -q '^ELF'; then
      file -b "$f" | grep -q ', stripped' || fail "$p: ${f#"$work/$p"} is not stripped"
    fi
  done < <(find "$work/$p" -type f -print0)
done

lib="$work/libpeltools1"
dev="$work/libpeltools-dev"
tool="$work/peltool"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
# The runtime package: the library under its SONAME and nothing to build with.
soname=$(readelf -d "$lib/$libdir"/libpeltools.so.*.*.* | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libpeltools.so.1 ] || fail "libpeltools1: SONAME is '$soname'"
[ -L "$lib/$libdir/$soname" ] || fail "libpeltools1 lacks the link $libdir/$soname"
[ ! -e "$lib/$libdir/libpeltools.so" ] || fail "libpeltools1 holds the development link libpeltools.so"
grep -qx "libpeltools 1 libpeltools1 (>= $version)" "$lib.control/shlibs" ||
  fail "libpeltools1: shlibs is '$(cat "$lib.control/shlibs" 2>/dev/null)'"
grep -qx 'activate-noawait ldconfig' "$lib.control/triggers" || fail "libpeltools1 has no ldconfig trigger"
for s in preinst postinst prerm postrm; do
  [ ! -e "$lib.control/$s" ] || fail "libpeltools1 has a $s script (the trigger runs ldconfig)"
done
# The development package: headers, link, CMake package and pkg-config file.
for f in usr/include/peltools/peltools.h "$libdir/libpeltools.so" "$libdir/pkgconfig/peltools.pc" \
  "$libdir/cmake/peltools/peltoolsConfig.cmake" "$libdir/cmake/peltools/peltoolsTargets.cmake"; do
  [ -e "$dev/$f" ] || [ -L "$dev/$f" ] || fail "libpeltools-dev lacks /$f"
done
[ "$(readlink "$dev/$libdir/libpeltools.so")" = "$soname" ] || fail "libpeltools.so does not point to $soname"
dpkg-deb -f "${debs[1]}" Depends | grep -q "libpeltools1 (= $version)" ||
  fail "libpeltools-dev does not depend on libpeltools1 (= $version)"
# The tool's package: the command and its manual page.
[ -x "$tool/usr/bin/peltool" ] || fail "peltool lacks /usr/bin/peltool"
[ -f "$tool/usr/share/man/man1/peltool.1.gz" ] || fail "peltool lacks its manual page"
dpkg-deb -f "${debs[2]}" Depends | grep -q "libpeltools1 (= $version)" ||
  fail "peltool does not depend on libpeltools1 (= $version)"

# The manual page as man shows it: no warnings from man or groff.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tool/usr/share/man/man1/peltool.1.gz" \
  >"$work/peltool.1.txt" 2>"$work/man-warnings.txt" || fail "man could not show peltool.1"
if [ -s "$work/man-warnings.txt" ]; then
  cat "$work/man-warnings.txt" >&2
  fail "man --warnings complains about peltool.1"
fi
for d in "${debs[@]}"; do
  echo "$(dpkg-deb -f "$d" Package): $(dpkg-deb -c "$d" | grep -vc '/$') files, Depends: $(dpkg-deb -f "$d" Depends)"
done
echo "packages: lintian clean, split, stripped, shlibs and trigger, manual page without warnings"
