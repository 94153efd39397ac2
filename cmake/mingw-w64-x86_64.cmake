# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compiler (the
# posix-threads variant, which has std::thread and std::mutex).
#
#   cmake -S . -B build-windows/build --toolchain cmake/mingw-w64-x86_64.cmake \
#         -DPELTOOLS_WINDOWS_DEPS=build-windows/deps
#
# PELTOOLS_WINDOWS_DEPS is the prefix that scripts/windows-deps.sh fills with
# TinyXML, FreeType, libgd and OpenSSL built for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELTOOLS_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PELTOOLS_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELTOOLS_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${PELTOOLS_MINGW_HOST}-windres)
set(CMAKE_AR ${PELTOOLS_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PELTOOLS_MINGW_HOST}-ranlib CACHE FILEPATH "")

# Try-compiles see the deps prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELTOOLS_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${PELTOOLS_MINGW_HOST})
if(PELTOOLS_WINDOWS_DEPS)
  # The real folder: pkg-config names the deps' folders by the prefix their
  # .pc files hold, and a search root through a link would not contain them.
  get_filename_component(_peltools_deps "${PELTOOLS_WINDOWS_DEPS}" REALPATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_peltools_deps}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_peltools_deps}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the executables under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
