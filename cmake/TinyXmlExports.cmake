# On Windows the DLL carries TinyXML: its classes are part of the interface,
# so the DLL holds TinyXML's objects and exports their symbols next to its
# own. A host then includes tinyxml.h and links only peltools' import library,
# and its process holds a single TinyXML.
#
# peltools_dll_with_tinyxml(<target> <static TinyXML archive>)
function(peltools_dll_with_tinyxml target archive)
  set(def ${PROJECT_BINARY_DIR}/tinyxml-exports.def)
  add_custom_command(OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DARCHIVE=${archive} -DOUT=${def}
            -P ${PROJECT_SOURCE_DIR}/cmake/TinyXmlDef.cmake
    DEPENDS ${archive} ${PROJECT_SOURCE_DIR}/cmake/TinyXmlDef.cmake
    COMMENT "Export list of TinyXML's symbols"
    VERBATIM)
  add_custom_target(${target}_tinyxml_def DEPENDS ${def})
  add_dependencies(${target} ${target}_tinyxml_def)
  # The whole archive goes in, not only the objects the library itself uses.
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${archive} -Wl,--no-whole-archive)
  target_link_options(${target} PRIVATE ${def})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
endfunction()
