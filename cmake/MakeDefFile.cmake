# cmake -DNM=... -DMAP=... -DDEF_FILE=... -DLIBRARY=... -DOBJECTS=a.obj|b.obj -P MakeDefFile.cmake
#
# Writes the module-definition file of a DLL: every name of MAP with its
# __stdcall decoration as the objects define it (_Name@N becomes Name@N).
# Fails when an object defines a name without that decoration (an export
# that is not __stdcall) or none defines it.
include(${CMAKE_CURRENT_LIST_DIR}/ExportNames.cmake)
wux_export_names(${MAP} names)
string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${NM} -g --defined-only ${objects} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on the objects of ${LIBRARY}")
endif()
set(def "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(name IN LISTS names)
  if(symbols MATCHES " T _${name}@([0-9]+)\n")
    string(APPEND def "  ${name}@${CMAKE_MATCH_1}\n")
  elseif(symbols MATCHES " T _${name}\n")
    message(FATAL_ERROR "${LIBRARY}: the export ${name} is not __stdcall")
  else()
    message(FATAL_ERROR "${LIBRARY}: no object defines the export ${name}")
  endif()
endforeach()
file(WRITE ${DEF_FILE} "${def}")
