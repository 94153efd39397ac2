# peltools_pkg_config_file(<out> LIBDIR <dir> INCLUDEDIR <dir> VERSION <v> DESCRIPTION <text>)
#
# Writes peltools.pc for a library installed in LIBDIR. For relative folders the
# prefix is found from the .pc file's own folder (${pcfiledir}), however deep
# LIBDIR is (lib, lib64, lib/x86_64-linux-gnu), so an installed tree, a package
# and an unpacked package all work where they are. Absolute folders are used
# as they are.
function(peltools_pkg_config_file out)
  cmake_parse_arguments(PC "" "LIBDIR;INCLUDEDIR;VERSION;DESCRIPTION" "" ${ARGN})
  if(IS_ABSOLUTE "${PC_LIBDIR}")
    set(PELTOOLS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(PELTOOLS_PC_LIBDIR "${PC_LIBDIR}")
  else()
    file(RELATIVE_PATH up "/prefix/${PC_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(PELTOOLS_PC_PREFIX "\${pcfiledir}/${up}")
    set(PELTOOLS_PC_LIBDIR "\${prefix}/${PC_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${PC_INCLUDEDIR}")
    set(PELTOOLS_PC_INCLUDEDIR "${PC_INCLUDEDIR}")
  else()
    set(PELTOOLS_PC_INCLUDEDIR "\${prefix}/${PC_INCLUDEDIR}")
  endif()
  if(WIN32)
    # The DLL holds TinyXML, libgd, FreeType and OpenSSL: a host links it alone.
    set(PELTOOLS_PC_DEPENDENCIES "")
  else()
    set(PELTOOLS_PC_DEPENDENCIES "Requires: tinyxml\nRequires.private: gdlib openssl\nLibs.private: -lboost_date_time\n")
  endif()
  set(PELTOOLS_PC_VERSION "${PC_VERSION}")
  set(PELTOOLS_PC_DESCRIPTION "${PC_DESCRIPTION}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/peltools.pc.in" "${out}" @ONLY)
endfunction()
