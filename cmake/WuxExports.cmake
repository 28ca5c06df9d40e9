# The export table of a shared library, from the list of names in its
# exports.map, so that one list decides it on every system.
#
# Linux: the map is the version script; everything else stays local.
# Windows: a module-definition file made from the map at configure time
# lists the names, undecorated (ReadRegister16, not ReadRegister16@8), and
# --kill-at strips the decoration from the __stdcall functions marked for
# export. After each link the DLL is checked (cmake/CheckPeFile.cmake): it
# exports exactly those names and imports system DLLs only.
function(wux_export_table target map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  file(STRINGS ${map} lines)
  set(def "LIBRARY ${target}.dll\nEXPORTS\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*;[ \t]*$")
      string(APPEND def "  ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}" @ONLY)
  target_sources(${target} PRIVATE ${def_file})
  target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  wux_check_pe_file(${target} ${def_file})
endfunction()

# After each link of a Windows target: a 32-bit PE file that imports system
# DLLs only (no C++ run-time, winpthread or zlib DLL); with a definition
# file, its export table holds exactly the names listed there.
function(wux_check_pe_file target)
  if(NOT WIN32)
    return()
  endif()
  set(def_file "${ARGV1}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${WUX_OBJDUMP} -DPE_FILE=$<TARGET_FILE:${target}> -DDEF_FILE=${def_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeFile.cmake
    VERBATIM)
endfunction()
