# wux_export_names(MAP OUT): the export names that an exports.map lists in
# its global section, one per line "    Name;".
function(wux_export_names map out)
  file(STRINGS ${map} lines)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*;[ \t]*$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
