# Names from the export lists of the project and from built PE files.
#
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

# wux_pe_export_names(DUMP OUT): the names of the export table in DUMP, the
# output of objdump -p for a PE file, in the table's order; empty when the
# file exports nothing.
function(wux_pe_export_names dump out)
  set(names "")
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
  if(start GREATER_EQUAL 0)
    string(SUBSTRING "${dump}" ${start} -1 table)
    string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^\\[ *[0-9]+\\] +" "" entry "${entry}")
      string(STRIP "${entry}" entry)
      list(APPEND names "${entry}")
    endforeach()
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# wux_pe_imported_dlls(DUMP OUT): the DLLs that the PE file of DUMP (objdump -p)
# imports, spelled as in its import table.
function(wux_pe_imported_dlls dump out)
  set(dlls "")
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: *" "" dll "${import}")
    string(STRIP "${dll}" dll)
    list(APPEND dlls "${dll}")
  endforeach()
  set(${out} ${dlls} PARENT_SCOPE)
endfunction()
