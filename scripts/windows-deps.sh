#!/usr/bin/env bash
# Builds the libraries that the Windows build of peltools links (TinyXML,
# FreeType, zlib, libpng, libgd, OpenSSL) for 64-bit Windows with Debian's MinGW-w64 compiler, from
# Debian's own source packages, into a private prefix. Boost's header-only
# parts are used from the machine's libboost-dev.
#
#   scripts/windows-deps.sh [PREFIX]   default build-windows/deps
#
# The sources come through a private apt configuration with a deb-src line;
# the machine's own apt sources and lists stay as they are. Needs the
# packages of scripts/setup-deps.sh --windows. Running it again with the
# libraries in place does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=${1:-$root/build-windows/deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
jobs=${PELTOOLS_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-ar
stamp=$prefix/.built-4
# OpenSSL came later than the others; a prefix that has them gets only it.
ssl_stamp=$prefix/.built-openssl-1

# ---- Licence texts of what the Windows archive ships -------------------------
# share/licenses/<source package>/: Debian's copyright file of each library
# built here (they end up inside peltools.dll) with its upstream licence file,
# Boost's (its header-only parts are compiled in), and those of the compiler's
# runtime DLLs that go beside it. Gathered again on every run: cheap, and a
# library added to this script brings its own.
install_licences() {
  local dir src name f
  dir=$prefix/share/licenses
  rm -rf "$dir"
  mkdir -p "$dir"
  for src in "$prefix"/src/*/debian/copyright; do
    [ -f "$src" ] || continue
    src=$(dirname "$(dirname "$src")")
    name=$(basename "$src")
    name=${name%%-[0-9]*}
    mkdir -p "$dir/$name"
    cp "$src/debian/copyright" "$dir/$name/copyright"
    for f in "$src"/LICENSE* "$src"/COPYING* "$src"/docs/FTL.TXT; do
      [ -f "$f" ] && cp "$f" "$dir/$name/"
    done
  done
  # Packages of this machine: Boost's headers, the GCC runtime DLLs
  # (libstdc++-6, libgcc_s_seh-1) and winpthreads (libwinpthread-1).
  for pkg in $(cd /usr/share/doc && ls -d libboost1.*-dev 2>/dev/null) gcc-mingw-w64-x86-64-posix-runtime \
    mingw-w64-common; do
    f=/usr/share/doc/$pkg/copyright
    if [ -f "$f" ]; then
      mkdir -p "$dir/$pkg"
      cp "$f" "$dir/$pkg/copyright"
    fi
  done
}

if [ -f "$stamp" ] && [ -f "$ssl_stamp" ]; then
  install_licences
  echo "windows-deps: libraries in $prefix are up to date"
  exit 0
fi

work=$prefix/src
mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include"

# ---- Sources through a private apt configuration ------------------------------
apt_dir=$prefix/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/preferences"
# The deb-src lines follow the machine's deb lines (same mirror and suites).
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*\) \(bookworm[^ ]*\) \(.*\)$/deb-src \1\2 \3 \4/p' "$f" \
    >>"$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822 stanzas: the same stanza with Types: deb-src.
  awk 'BEGIN{RS=""; ORS="\n\n"} /Types:[^\n]*deb/ {sub(/Types:[^\n]*/, "Types: deb-src"); print}' "$f" \
    >"$apt_dir/sources.list.d/$(basename "$f")"
done
if ! [ -s "$apt_dir/sources.list" ] && [ -z "$(ls -A "$apt_dir/sources.list.d")" ]; then
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
fi
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_dir/preferences"
  -o "Dir::Etc::PreferencesParts=/nonexistent"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "APT::Sandbox::User=root"
)
fetch_source() { # package, folder glob
  local pkg=$1 version
  compgen -G "$work/$2" >/dev/null && return 0
  (cd "$work" && apt-get "${apt_opts[@]}" -q source "$pkg" >"$work/$pkg.log" 2>&1) && return 0
  # A mirror may lack the newest version's files (a security update whose
  # sources are not there yet): the other versions it lists, newest first.
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u | sort -r -V); do
    (cd "$work" && apt-get "${apt_opts[@]}" -q source "$pkg=$version" >>"$work/$pkg.log" 2>&1) &&
      compgen -G "$work/$2" >/dev/null && return 0
  done
  cat "$work/$pkg.log" >&2
  exit 1
}
echo "windows-deps: fetching Debian sources"
apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 || {
  cat "$apt_dir/update.log" >&2
  exit 1
}
fetch_source tinyxml 'tinyxml-[0-9]*/'
fetch_source freetype 'freetype-[0-9]*/'
fetch_source zlib 'zlib-[0-9]*/'
fetch_source libpng1.6 'libpng1.6-[0-9]*/'
fetch_source libgd2 'libgd2-[0-9]*/'
fetch_source openssl 'openssl-[0-9]*/'

toolchain=$root/cmake/mingw-w64-x86_64.cmake

# ---- OpenSSL (static libssl and libcrypto; only the libraries are built) -----
if [ ! -f "$ssl_stamp" ]; then
  echo "windows-deps: OpenSSL"
  src=$(compgen -G "$work/openssl-[0-9]*/" | head -1)
  obj=$work/openssl-build
  rm -rf "$obj"
  mkdir -p "$obj"
  # Built out of the source tree, with the same posix-threads compiler as the
  # library. OPENSSLDIR only names where a Windows machine would keep
  # openssl.cnf; the library reads the system's store itself.
  (cd "$obj" && "$src/Configure" mingw64 no-shared no-tests no-module \
    --prefix="$prefix" --libdir=lib --openssldir="C:/ProgramData/peltools/ssl" \
    CC="$cc" AR="$ar" RANLIB="$host-ranlib" RC="$host-windres" \
    >"$work/openssl-configure.log" 2>&1) || {
    cat "$work/openssl-configure.log" >&2
    exit 1
  }
  make -C "$obj" -j "$jobs" build_libs >"$work/openssl-build.log" 2>&1 || {
    tail -40 "$work/openssl-build.log" >&2
    exit 1
  }
  make -C "$obj" install_dev >"$work/openssl-install.log" 2>&1 || {
    tail -40 "$work/openssl-install.log" >&2
    exit 1
  }
  rm -f "$prefix"/lib/*.dll.a
  touch "$ssl_stamp"
fi
if [ -f "$stamp" ]; then
  install_licences
  echo "windows-deps: done, prefix $prefix"
  exit 0
fi

# ---- TinyXML (static, with the STL interface as Debian builds it) -------------
echo "windows-deps: TinyXML"
src=$(compgen -G "$work/tinyxml-[0-9]*/" | head -1)
obj=$work/tinyxml-build
mkdir -p "$obj"
for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
  "$cxx" -O2 -DTIXML_USE_STL -c "$src/$f.cpp" -o "$obj/$f.o"
done
rm -f "$prefix/lib/libtinyxml.a"
"$ar" rcs "$prefix/lib/libtinyxml.a" "$obj"/*.o
cp "$src/tinyxml.h" "$src/tinystr.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/tinyxml.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: TinyXml
Description: simple, small, C++ XML parser (static, MinGW-w64)
Version: 2.6.2
Libs: -L\${libdir} -ltinyxml
Cflags: -I\${includedir} -DTIXML_USE_STL
EOF

# ---- zlib (static libz.a; the library's own sources, as its Makefile.gcc) ----
echo "windows-deps: zlib"
src=$(compgen -G "$work/zlib-[0-9]*/" | head -1)
obj=$work/zlib-build
rm -rf "$obj"
mkdir -p "$obj"
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
  inftrees trees uncompr zutil; do
  "$cc" -O2 -c "$src/$f.c" -o "$obj/$f.o"
done
rm -f "$prefix/lib/libz.a"
"$ar" rcs "$prefix/lib/libz.a" "$obj"/*.o
cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"

# ---- FreeType (static, with that zlib; no bzip2, png, harfbuzz or brotli) ------
# FreeType's own copy of zlib would clash with libz.a in one link.
echo "windows-deps: FreeType"
src=$(compgen -G "$work/freetype-[0-9]*/" | head -1)
rm -rf "$work/freetype-build"
cmake -S "$src" -B "$work/freetype-build" -G Ninja --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DFT_REQUIRE_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >"$work/freetype-cmake.log" 2>&1 || {
  cat "$work/freetype-cmake.log" >&2
  exit 1
}
cmake --build "$work/freetype-build" -j "$jobs" >"$work/freetype-build.log" 2>&1 || {
  tail -40 "$work/freetype-build.log" >&2
  exit 1
}
cmake --install "$work/freetype-build" >/dev/null

# ---- libpng (static; PNG output of the plots through libgd) ------------------
echo "windows-deps: libpng"
src=$(compgen -G "$work/libpng1.6-[0-9]*/" | head -1)
rm -rf "$work/libpng-build"
cmake -S "$src" -B "$work/libpng-build" -G Ninja --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPELTOOLS_WINDOWS_DEPS="$prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  >"$work/libpng-cmake.log" 2>&1 || {
  cat "$work/libpng-cmake.log" >&2
  exit 1
}
cmake --build "$work/libpng-build" -j "$jobs" >"$work/libpng-build.log" 2>&1 || {
  tail -40 "$work/libpng-build.log" >&2
  exit 1
}
cmake --install "$work/libpng-build" >/dev/null

# ---- libgd (static, FreeType and PNG; NONDLL so nothing is imported) ----------
echo "windows-deps: libgd"
src=$(compgen -G "$work/libgd2-[0-9]*/" | head -1)
rm -rf "$work/libgd-build"
cmake -S "$src" -B "$work/libgd-build" -G Ninja --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPELTOOLS_WINDOWS_DEPS="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DENABLE_FREETYPE=ON \
  -DENABLE_PNG=ON -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
  -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" -DENABLE_JPEG=OFF -DENABLE_TIFF=OFF -DENABLE_WEBP=OFF -DENABLE_HEIF=OFF \
  -DENABLE_AVIF=OFF -DENABLE_XPM=OFF -DENABLE_FONTCONFIG=OFF -DENABLE_ICONV=OFF -DENABLE_LIQ=OFF \
  -DENABLE_RAQM=OFF -DCMAKE_C_FLAGS="-DNONDLL" \
  -DFREETYPE_INCLUDE_DIRS="$prefix/include/freetype2" \
  -DFREETYPE_LIBRARY="$prefix/lib/libfreetype.a" >"$work/libgd-cmake.log" 2>&1 || {
  cat "$work/libgd-cmake.log" >&2
  exit 1
}
cmake --build "$work/libgd-build" -j "$jobs" >"$work/libgd-build.log" 2>&1 || {
  tail -40 "$work/libgd-build.log" >&2
  exit 1
}
cmake --install "$work/libgd-build" >/dev/null
cat >"$prefix/lib/pkgconfig/gdlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: gd
Description: GD graphics library (static, FreeType and PNG, MinGW-w64)
Version: 2.3.3
Libs: -L\${libdir} -lgd -lpng16 -lfreetype -lz
Cflags: -I\${includedir} -DNONDLL -DBGDWIN32
EOF

# ---- Boost: the header-only parts of the machine's libboost-dev ----------------
ln -sfn /usr/include/boost "$prefix/include/boost"

touch "$stamp"
install_licences
echo "windows-deps: done, prefix $prefix"
