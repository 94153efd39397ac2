# Debian package of the library, its headers, CMake package, pkg-config file
# and peltool, installed under /usr: cpack -G DEB. A build configured with
# -DCMAKE_INSTALL_PREFIX=/usr puts the library in Debian's multiarch folder.
# The libraries that the binaries link are found by dpkg-shlibdeps. The
# headers, the CMake package and peltools.pc need pkg-config and the
# development files of TinyXML (part of the interface) and of libgd and OpenSSL
# (private dependencies: pkg-config reads gdlib.pc and openssl.pc for
# peltools.pc's Requires.private).
set(CPACK_PACKAGE_NAME peltools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "peltools maintainers <peltools@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtinyxml-dev, libgd-dev, libssl-dev, pkg-config")
# The serif font that plot texts are drawn in when no times.ttf is beside the host.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
include(CPack)
