# Run by ctest in the Windows cross build:
#   cmake -DOBJDUMP=<cross objdump> -DPE_FILE=<file> [-DMAP=<exports.map>] -P ExportTable.cmake
#
# Reads the export table of a built DLL or program with objdump -p and fails
# unless it holds exactly the names that MAP lists in its global section,
# each undecorated (ReadRegister16, not ReadRegister16@8 or
# _ReadRegister16@8), every exported address named, under the file's own
# name. Without MAP the file must export nothing.
cmake_policy(SET CMP0057 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/ExportNames.cmake)
execute_process(COMMAND ${OBJDUMP} -p ${PE_FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PE_FILE} failed")
endif()
get_filename_component(file_name ${PE_FILE} NAME)

set(expected "")
if(MAP)
  file(STRINGS ${MAP} global REGEX "global:")
  if(NOT global)
    message(FATAL_ERROR "${MAP} has no global section")
  endif()
  wux_export_names(${MAP} expected)
  list(SORT expected)
endif()

wux_pe_export_names("${dump}" exported)
list(SORT exported)

set(problems "")
foreach(name IN LISTS exported)
  if(name MATCHES "@|^_" AND NOT name IN_LIST expected)
    string(APPEND problems "  decorated: ${name}\n")
  elseif(NOT name IN_LIST expected)
    string(APPEND problems "  not in the map: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    string(APPEND problems "  missing: ${name}\n")
  endif()
endforeach()

list(LENGTH expected want)
if(want GREATER 0)
  # Every address of the table has its name: no export by ordinal alone.
  if(NOT dump MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)\n")
    string(APPEND problems "  no export address count\n")
  else()
    math(EXPR addresses "0x${CMAKE_MATCH_1}")
    if(NOT addresses EQUAL want)
      string(APPEND problems "  ${addresses} exported addresses for ${want} names\n")
    endif()
  endif()
  if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)\n" OR NOT CMAKE_MATCH_1 STREQUAL file_name)
    string(APPEND problems "  export table named \"${CMAKE_MATCH_1}\", not ${file_name}\n")
  endif()
elseif(dump MATCHES "There is an export table")
  string(APPEND problems "  an export table in a file that should export nothing\n")
endif()

if(problems)
  message(FATAL_ERROR "${file_name}: export table differs from ${MAP}:\n${problems}")
elseif(MAP)
  message(STATUS "${file_name}: ${want} exports, exactly those of ${MAP}, undecorated")
else()
  message(STATUS "${file_name}: no exports")
endif()
