# cmake -DOBJDUMP=... -DPE_FILE=... [-DMAP=exports.map] -P CheckPeFile.cmake
#
# Fails when PE_FILE is no 32-bit PE file, imports a DLL that is not part of
# the system (the C++ run-time, libgcc, winpthread, zlib or any other
# lib*.dll), or, with MAP, exports other names than those it lists.
include(${CMAKE_CURRENT_LIST_DIR}/ExportNames.cmake)
execute_process(COMMAND ${OBJDUMP} -p ${PE_FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PE_FILE} failed")
endif()
get_filename_component(name ${PE_FILE} NAME)

if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "${name} is no 32-bit PE file")
endif()

wux_pe_imported_dlls("${dump}" imports)
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(lower MATCHES "^(lib.*|zlib.*|wux_.*)\\.dll$")
    message(FATAL_ERROR "${name} imports ${dll}, which is no system DLL")
  endif()
endforeach()

if(MAP)
  wux_export_names(${MAP} expected)
  wux_pe_export_names("${dump}" exported)
  list(SORT expected)
  list(SORT exported)
  if(NOT exported STREQUAL expected)
    list(LENGTH expected want)
    list(LENGTH exported have)
    message(FATAL_ERROR "${name} exports ${have} names, not the ${want} of ${MAP}: ${exported}")
  endif()
endif()
