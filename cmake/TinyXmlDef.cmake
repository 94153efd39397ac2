# cmake -DNM=<nm> -DARCHIVE=<libtinyxml.a> -DOUT=<file.def> -P TinyXmlDef.cmake
#
# Writes the EXPORTS list of TinyXML's own symbols in ARCHIVE: its classes'
# members, static members, virtual tables and type information, and its
# stream operators. Template code of the standard library that the archive
# instantiates stays private. Symbols that are not code are marked DATA, so
# that the import library has no call stub under their names.
execute_process(COMMAND ${NM} --defined-only --extern-only ${ARCHIVE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(code)
set(data)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  # TinyXML's names start with TiXml; std:: templates over them begin with St.
  if(NOT name MATCHES "TiXml" OR name MATCHES "^_Z(N|NK)?St" OR name MATCHES "^\\.")
    continue()
  endif()
  if(type STREQUAL "T")
    list(APPEND code ${name})
  else()
    list(APPEND data ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES code)
list(REMOVE_DUPLICATES data)
list(SORT code)
list(SORT data)
if(NOT code)
  message(FATAL_ERROR "no TinyXML symbols in ${ARCHIVE}")
endif()
set(text "EXPORTS\n")
foreach(name IN LISTS code)
  string(APPEND text "  ${name}\n")
endforeach()
foreach(name IN LISTS data)
  string(APPEND text "  ${name} DATA\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
