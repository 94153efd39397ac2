#!/usr/bin/env bash
# The Windows development archive as a host developer receives it: made by
# cpack -G ZIP from the cross-build, unpacked into a fresh folder, and a host
# program (tests/windows-host) built against it alone, once through
# find_package with a toolchain file of the host's own and once with the
# g++ line of the README. The host runs under wine64 with nothing but the
# archive's bin/ beside it: a TinyXML document saved by the library, TrueType
# text found in the Windows Fonts folder, an FTP download from pyftpdlib.
#
#   scripts/windows-host-check.sh FOLDER SCRATCH FTP-PORT
#
# Called by scripts/windows-check.sh, whose cross-build is FOLDER/build, whose
# wine prefix (FOLDER/wineprefix) and wineserver are running, and whose
# pyftpdlib serves SCRATCH/ftp-home to user peltools, password
# "windows-check", on 127.0.0.1:FTP-PORT.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$1
scratch=$2
ftp_port=$3
wine=/usr/lib/wine/wine64
gxx=x86_64-w64-mingw32-g++-posix
objdump=x86_64-w64-mingw32-objdump
fail() {
  echo "windows-host-check: $*" >&2
  exit 1
}
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

echo "== Windows development archive (cpack -G ZIP)"
rm -rf "$out/package"
(cd "$out/build" && cpack -G ZIP -B "$out/package" >"$out/cpack.log" 2>&1) || {
  cat "$out/cpack.log" >&2
  exit 1
}
zip=$(ls "$out"/package/peltools-*-windows-x86_64.zip)
fresh=$scratch/unpacked
rm -rf "$fresh"
mkdir -p "$fresh"
(cd "$fresh" && cmake -E tar xf "$zip")
top=$(realpath "$(ls -d "$fresh"/peltools-*-windows-x86_64)")
(cd "$top" && find . -type f | sed 's#^\./##' | LC_ALL=C sort) >"$out/archive-files.txt"
for f in bin/peltools.dll bin/peltool.exe bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll \
  bin/libwinpthread-1.dll lib/libpeltools.dll.a lib/pkgconfig/peltools.pc \
  lib/cmake/peltools/peltoolsConfig.cmake lib/cmake/peltools/peltoolsTargets.cmake \
  include/tinyxml.h include/tinystr.h include/peltools/peltools.h \
  share/licenses/tinyxml/copyright share/licenses/libgd2/copyright \
  share/licenses/freetype/copyright share/licenses/openssl/copyright \
  share/licenses/gcc-mingw-w64-x86-64-posix-runtime/copyright \
  share/licenses/mingw-w64-common/copyright; do
  grep -qxF "$f" "$out/archive-files.txt" || fail "the archive has no $f"
done
# No TinyXML library of its own (the DLL holds it), no test program.
if grep -E 'tinyxml[^/]*\.(a|dll)$|gtest|gmock|Test\.exe$' "$out/archive-files.txt"; then
  fail "the archive carries files a host must not get"
fi
echo "archive: $(wc -l <"$out/archive-files.txt") files, list in $out/archive-files.txt"
# Every DLL that the archive's programs import is in its bin/ or is Windows'
# own: one of the system folder (wine's prefix has each of them there).
system32=$WINEPREFIX/drive_c/windows/system32
[ -f "$system32/kernel32.dll" ] || fail "no system folder at $system32"
for exe in "$top"/bin/*.exe "$top"/bin/*.dll; do
  for dll in $("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p'); do
    [ -e "$top/bin/$dll" ] && continue
    [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
      fail "$(basename "$exe") imports $dll, which is neither in bin/ nor part of Windows"
  done
done
# peltools.pc names the unpacked folders and nothing besides peltools.
pc_flags=$(PKG_CONFIG_LIBDIR="$top/lib/pkgconfig" pkg-config --cflags --libs peltools)
pc_seen=
for flag in $pc_flags; do
  case $flag in
  -I*) [ "$(realpath "${flag#-I}")" = "$top/include" ] && pc_seen+=I ;;
  -L*) [ "$(realpath "${flag#-L}")" = "$top/lib" ] && pc_seen+=L ;;
  -lpeltools) pc_seen+=l ;;
  *) pc_seen+=? ;;
  esac
done
[ "$pc_seen" = ILl ] ||
  fail "peltools.pc of the unpacked archive gives \"$pc_flags\""

echo "== Host program against the unpacked archive"
host_src=$root/tests/windows-host
# find_package with the host's own toolchain file and CMAKE_PREFIX_PATH only.
cmake -S "$host_src" -B "$scratch/host-cmake" -G Ninja --toolchain "$host_src/mingw-w64.cmake" \
  -DCMAKE_PREFIX_PATH="$top" -DCMAKE_BUILD_TYPE=Release >"$scratch/host-cmake.log" 2>&1 || {
  cat "$scratch/host-cmake.log" >&2
  exit 1
}
cmake --build "$scratch/host-cmake" >>"$scratch/host-cmake.log" 2>&1 || {
  cat "$scratch/host-cmake.log" >&2
  exit 1
}
# A toolchain file that searches packages only below its roots finds the
# archive through peltools_DIR, as the README says.
sed 's/^set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)$/&\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)/' \
  "$host_src/mingw-w64.cmake" >"$scratch/package-only.cmake"
grep -q "MODE_PACKAGE ONLY" "$scratch/package-only.cmake" || fail "no package-only toolchain file"
cmake -S "$host_src" -B "$scratch/host-package-only" -G Ninja --toolchain "$scratch/package-only.cmake" \
  -Dpeltools_DIR="$top/lib/cmake/peltools" >"$scratch/host-package-only.log" 2>&1 || {
  cat "$scratch/host-package-only.log" >&2
  fail "peltools_DIR does not find the package under a package-only toolchain file"
}
# The g++ line of the README, as it stands there, with PELTOOLS at the archive.
line=$(grep -m1 "^$gxx -std=c++20 " README.md) || fail "README.md has no g++ line for hosts"
mkdir -p "$scratch/host-gxx"
cp "$host_src/main.cpp" "$scratch/host-gxx/host.cpp"
(cd "$scratch/host-gxx" && PELTOOLS=$top bash -c "$line") || fail "the README's g++ line failed: $line"
[ -f "$scratch/host-gxx/host.exe" ] || fail "the README's g++ line made no host.exe"

for exe in "$scratch/host-cmake/host.exe" "$scratch/host-gxx/host.exe"; do
  # TinyXML comes from peltools.dll: the host imports its classes from there
  # and holds no TinyXML of its own.
  imports=$("$objdump" -p "$exe" | awk '/^\tDLL Name: /{dll=$3} dll=="peltools.dll"{print}')
  for sym in _ZN13TiXmlDocumentC1Ev _ZN9TiXmlNode12LinkEndChildEPS_ _ZN12TiXmlElementC1EPKc; do
    grep -q " $sym\$" <<<"$imports" || fail "$exe does not import $sym from peltools.dll"
  done
  "$objdump" -p "$exe" | grep -qi "DLL Name: .*tinyxml" && fail "$exe imports a TinyXML DLL"
  # A TinyXML of its own would bring TinyXML's virtual tables and static
  # members (the import library's call stubs are code, not data).
  if x86_64-w64-mingw32-nm "$exe" |
    grep -E ' [DdRrBb] (_ZTV13TiXmlDocument|_ZTV12TiXmlElement|_ZN9TiXmlBase6entityE)$'; then
    fail "$exe holds a TinyXML of its own"
  fi
done
echo "host: TinyXML's classes are imported from peltools.dll"

# Run folders: the host and the archive's bin/, nothing else; no WINEPATH
# to the build's DLLs. times.ttf is in the Windows Fonts folder only.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
font_source=${PELTOOLS_TIMES_TTF:-/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf}
[ -f "$font_source" ] || fail "no serif font at $font_source (fonts-liberation)"
run_host() { # run folder, host.exe; the host's output in <folder>.out, .err
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/work"
  cp "$top"/bin/* "$dir/"
  cp "$2" "$dir/host.exe"
  (cd "$dir" && env -u WINEPATH "$wine" "$dir/host.exe" "$(winpath "$dir/work")" "$ftp_port" \
    windows-check >"$dir.out" 2>"$dir.err")
}
had_font=0
[ -e "$fonts/times.ttf" ] && had_font=1
mkdir -p "$fonts"
# Without the font anywhere the text is missing: the check below can tell.
rm -f "$fonts/times.ttf"
if run_host "$scratch/run-nofont" "$scratch/host-cmake/host.exe"; then
  fail "the host drew its text without any times.ttf"
fi
grep -q "the TrueType text was not drawn" "$scratch/run-nofont.out" || {
  cat "$scratch/run-nofont.out" "$scratch/run-nofont.err" >&2
  fail "the host without a font failed elsewhere than at its text"
}
cp "$font_source" "$fonts/times.ttf"
for build in cmake gxx; do
  dir=$scratch/run-$build
  run_host "$dir" "$scratch/host-$build/host.exe" || {
    cat "$dir.out" "$dir.err" >&2
    fail "the host built with $build failed under wine"
  }
  [ ! -s "$dir.err" ] || {
    cat "$dir.err" >&2
    fail "the host built with $build wrote to standard error"
  }
  sed 's/^/  /' "$dir.out"
  xml=$(ls "$dir"/work/survey-*.xml)
  grep -q '<survey unit="m" length="12.5">Stollen ä</survey>' "$xml" || fail "the saved document is wrong"
  cmp "$scratch/ftp-home/data.bin" "$dir/work/data.bin" || fail "the downloaded file differs"
  [ "$(head -c 6 "$dir/work/profile.gif")" = "GIF89a" ] ||
    [ "$(head -c 6 "$dir/work/profile.gif")" = "GIF87a" ] || fail "profile.gif is no GIF"
  echo "host ($build): document, TrueType plot and FTP download good, nothing on stderr"
done
# The archive's peltool.exe runs from its bin/ alone, too.
(cd "$scratch" && env -u WINEPATH "$wine" "$top/bin/peltool.exe" units 1 --to in >"$scratch/tool.out") ||
  fail "the archive's peltool.exe does not run from its bin/"
echo "archive: peltool.exe runs from bin/ ($(tr -d '\r' <"$scratch/tool.out"))"
# The prefix's Fonts folder as it was.
[ $had_font -eq 1 ] || rm -f "$fonts/times.ttf"
