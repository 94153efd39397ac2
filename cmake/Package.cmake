# Debian packages, split as Debian splits a library, from one build:
# cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr (which
# puts the library in Debian's multiarch folder) makes
#
#   libpeltools1     the shared library (install component "lib")
#   libpeltools-dev  headers, the libpeltools.so link, the CMake package and
#                    peltools.pc (component "dev")
#   peltool          the command and its manual page (component "tool")
#
# and a -dbgsym .ddeb for each package with binaries: the binaries are
# stripped into it (symbol tables; the debug information too in a
# RelWithDebInfo build). Each package has its copyright and changelog.gz in
# /usr/share/doc/<package>; a plain cmake --install leaves these out.
set(PELTOOLS_PACKAGE_MAINTAINER "peltools maintainers <maintainers@peltools.example>"
    CACHE STRING "Maintainer field of the Debian packages")

set(_peltools_deb_lib libpeltools${PROJECT_VERSION_MAJOR})
set(_peltools_deb_components lib dev)
if(PELTOOLS_BUILD_TOOLS)
  list(APPEND _peltools_deb_components tool)
endif()

if(NOT WIN32)
  # /usr/share/doc/<package>/{copyright,changelog.gz}; gzip -9n, as Debian
  # compresses them: the same bytes at every build.
  find_program(PELTOOLS_GZIP gzip)
  set(_peltools_deb_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  if(PELTOOLS_GZIP)
    add_custom_command(OUTPUT ${_peltools_deb_changelog}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
      COMMAND ${PELTOOLS_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
              > ${_peltools_deb_changelog}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
      COMMENT "Compressing the Debian changelog" VERBATIM)
    add_custom_target(peltools_debian_changelog ALL DEPENDS ${_peltools_deb_changelog})
  endif()
  set(_peltools_deb_package_lib ${_peltools_deb_lib})
  set(_peltools_deb_package_dev libpeltools-dev)
  set(_peltools_deb_package_tool peltool)
  foreach(component IN LISTS _peltools_deb_components)
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_peltools_deb_package_${component}})
    install(FILES cmake/debian/copyright DESTINATION ${doc} COMPONENT ${component}
      EXCLUDE_FROM_ALL)
    if(PELTOOLS_GZIP)
      install(FILES ${_peltools_deb_changelog} DESTINATION ${doc} COMPONENT ${component}
        EXCLUDE_FROM_ALL)
    endif()
  endforeach()
endif()

set(CPACK_PACKAGE_NAME peltools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PELTOOLS_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_peltools_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's description is its own: cmake/CPackOptions.cmake keeps
# CPack from putting the project's summary in front of them.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake)
# Dependencies on the libraries that the binaries link, found by
# dpkg-shlibdeps; for peltool it also looks at the built libpeltools.so.1,
# whose package is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# Symbols kept in libpeltools1-dbgsym and peltool-dbgsym, stripped from the
# packaged binaries.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(_peltools_deb_summary "C++ class library of a 3-D measurement suite")
set(_peltools_deb_about
    "peltools is the C++20 class library of the desktop programs of a 3-D
measurement suite: text in the code page, UTF-8 and UTF-16, and file names;
survey length units (metre, inch fractions, feet and inches, US survey foot)
with formatting and parsing of typed lengths; a log file, HTML reports and
XML helpers over TinyXML; blocking IPv4 and IPv6 sockets and an FTP client
(FTP over TLS, EPSV and EPRT, MLSD listings, firewall logons); DXF export;
plots drawn with libgd and saved as GIF; an undo history; small runtime
services.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${_peltools_deb_lib})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The library's shlibs file: programs built against this version need at
# least this version. The ldconfig trigger replaces CPack's maintainer scripts
# (see the end of this file).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${PROJECT_BINARY_DIR}/debian/no-maintainer-scripts/postinst
  ${PROJECT_BINARY_DIR}/debian/no-maintainer-scripts/postrm)
# The serif font that plot texts are drawn in when no times.ttf is beside the host.
set(CPACK_DEBIAN_LIB_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_LIB_DESCRIPTION "${_peltools_deb_summary} (shared library)
${_peltools_deb_about}

This package contains the shared library libpeltools.so.${PROJECT_VERSION_MAJOR}.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpeltools-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# TinyXML is part of the interface; peltools.pc also names libgd and OpenSSL
# (Requires.private), which pkg-config reads for every answer; the CMake
# package finds TinyXML through pkg-config.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${_peltools_deb_lib} (= ${PROJECT_VERSION}), libtinyxml-dev, libgd-dev, libssl-dev, pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION "${_peltools_deb_summary} (development files)
${_peltools_deb_about}

This package contains what a program is built against: the headers, the
libpeltools.so link, the CMake package (find_package(peltools)) and the
pkg-config file peltools.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME peltool)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${_peltools_deb_lib} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "survey lengths, DXF drawings, plots and FTP from the shell
peltool uses the peltools library from the command line: it converts typed
lengths between survey units, writes points and polylines as DXF drawings,
plots the series of a CSV file as a GIF image, downloads, uploads and lists
files over FTP and FTP over TLS, and writes a small demo survey with a
report. Its manual page is peltool(1).")

# Earlier builds made one package, peltools (at most version 1.0.0), of all
# these files: each of the three takes its files over from it.
foreach(component IN ITEMS LIB DEV TOOL)
  set(CPACK_DEBIAN_${component}_PACKAGE_BREAKS "peltools (<= 1.0.0)")
  set(CPACK_DEBIAN_${component}_PACKAGE_REPLACES "peltools (<= 1.0.0)")
endforeach()

if(NOT WIN32)
  # Files named postinst and postrm in the control list stop CPack from
  # writing its own, which call ldconfig; they do not exist, so the package
  # has no maintainer scripts and the trigger does the work.
  file(REMOVE ${PROJECT_BINARY_DIR}/debian/no-maintainer-scripts/postinst
       ${PROJECT_BINARY_DIR}/debian/no-maintainer-scripts/postrm)
endif()
include(CPack)
