# Run by ctest in the Windows cross build:
#   cmake -DOBJDUMP=<cross objdump> -DDIRS=<folder;...> [-DSYSTEM_ONLY_DIRS=<folder;...>] -P SystemImports.cmake
# Fails when a program or DLL in the folders imports a DLL that is neither
# one of Windows' own nor one of the folders' (the project's): a DLL of the
# compiler (libstdc++-6, libgcc_s_dw2-1, libwinpthread-1) or zlib1.dll would
# have to travel with it, and under Wine the program would not start. The
# files of SYSTEM_ONLY_DIRS (the deliverables: the program loads both
# libraries at run time, and neither library imports the other) may import
# Windows' DLLs only.
cmake_policy(SET CMP0057 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportNames.cmake)
set(system_dlls
    kernel32 user32 gdi32 advapi32 shell32 shlwapi ole32 oleaut32 comdlg32 version ws2_32 mswsock iphlpapi
    msvcrt ntdll setupapi winmm bcrypt crypt32 rpcrt4 secur32 userenv)
set(files "")
set(own "")
set(system_only "")
foreach(dir ${SYSTEM_ONLY_DIRS})
  file(GLOB found ${dir}/*.exe ${dir}/*.dll)
  list(APPEND system_only ${found})
endforeach()
foreach(dir ${DIRS})
  file(GLOB found ${dir}/*.exe ${dir}/*.dll)
  list(APPEND files ${found})
endforeach()
if(NOT files)
  message(FATAL_ERROR "no program or DLL in ${DIRS}")
endif()
foreach(f ${files})
  get_filename_component(name ${f} NAME_WE)
  string(TOLOWER ${name} name)
  list(APPEND own ${name})
endforeach()

set(bad "")
foreach(f ${files})
  execute_process(COMMAND ${OBJDUMP} -p ${f} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${f} failed")
  endif()
  wux_pe_imported_dlls("${dump}" imports)
  foreach(dll ${imports})
    string(TOLOWER "${dll}" dll)
    string(REGEX REPLACE "\\.dll$" "" base "${dll}")
    if(base IN_LIST system_dlls OR base MATCHES "^api-ms-win-")
      continue()
    endif()
    if(base IN_LIST own AND NOT f IN_LIST system_only)
      continue()
    endif()
    string(APPEND bad "  ${f}: ${dll}\n")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "imports of DLLs other than Windows' (and, outside ${SYSTEM_ONLY_DIRS}, the project's):\n${bad}")
endif()
list(LENGTH files count)
message(STATUS "${count} programs and DLLs import system DLLs and the project's only")
