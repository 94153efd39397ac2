# The Windows development archive: cpack -G ZIP in the cross-build makes
# peltools-<version>-windows-x86_64.zip with
#   bin/      peltools.dll, peltool.exe and the compiler's runtime DLLs
#   lib/      the import library, the CMake package and peltools.pc
#   include/  peltools' headers and TinyXML's (the DLL holds TinyXML)
#   share/licenses/  the licence texts of everything in bin/
# The licences of the libraries built into the DLL and of the runtime DLLs
# are gathered by scripts/windows-deps.sh in its prefix.
if(PELTOOLS_WINDOWS_DEPS AND IS_DIRECTORY "${PELTOOLS_WINDOWS_DEPS}/share/licenses")
  install(DIRECTORY "${PELTOOLS_WINDOWS_DEPS}/share/licenses/" DESTINATION share/licenses
    COMPONENT lib)
else()
  message(WARNING "no licence texts in the Windows dependencies' prefix (scripts/windows-deps.sh gathers them); the archive goes without them")
endif()
set(CPACK_PACKAGE_NAME peltools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "peltools maintainers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME peltools-${PROJECT_VERSION}-windows-x86_64)
# One folder of that name in the archive, holding bin/, lib/, include/, share/.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# One archive of every install component (lib, dev, tool).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# The library and the tool without their debugging information (a tenth of
# their size in the RelWithDebInfo build).
set(CPACK_STRIP_FILES ON)
include(CPack)
