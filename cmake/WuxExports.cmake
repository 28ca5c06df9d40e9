# The export table of a shared library, from the list of names in its
# exports.map, so that one list decides it on every system.
#
# Linux: the map is the version script; everything else stays local.
# Windows: before each link, a module-definition file is made from the map
# and the library's objects (cmake/MakeDefFile.cmake): each name with the
# byte count of its __stdcall decoration (ReadRegister16@8), which also
# checks that every export is __stdcall. The DLL exports the names
# undecorated (--kill-at); its import library, made from the same file by
# dlltool, lets a caller that declares the functions __stdcall (the public
# headers do) link them by their decorated names. After each link the DLL
# is checked (cmake/CheckPeFile.cmake): it exports exactly the map's names
# and imports system DLLs only.
function(wux_export_table target map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL)
    return()
  endif()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -DNM=${WUX_NM} -DMAP=${map} -DDEF_FILE=${def_file} -DLIBRARY=${target}.dll
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${target}>,|>" -P ${PROJECT_SOURCE_DIR}/cmake/MakeDefFile.cmake
    VERBATIM)
  target_link_options(${target} PRIVATE ${def_file} -Wl,--kill-at)
  wux_check_pe_file(${target} ${map})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${WUX_DLLTOOL} -d ${def_file} -D ${target}.dll -k -l $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()

# After each link of a Windows target: a 32-bit PE file that imports system
# DLLs only (no C++ run-time, winpthread or zlib DLL); with an exports map,
# its export table holds exactly the names listed there.
function(wux_check_pe_file target)
  if(NOT WIN32)
    return()
  endif()
  set(map "${ARGV1}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${WUX_OBJDUMP} -DPE_FILE=$<TARGET_FILE:${target}> -DMAP=${map}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeFile.cmake
    VERBATIM)
endfunction()

# wux_shared_library(NAME CORE BUILD_DEFINE SOURCE...): one of the two
# libraries, NAME.dll on Windows and NAME.so (without "lib") on Linux, made
# of the sources and the static CORE, compiled with BUILD_DEFINE (its header
# then exports rather than imports), with the export table of the
# exports.map in the calling folder.
function(wux_shared_library name core define)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE ${core})
  target_compile_definitions(${name} PRIVATE ${define})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
    wux_export_table(${name} ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  endif()
endfunction()
