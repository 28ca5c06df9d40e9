# Run by ctest (cmake -DROOT=<source folder> -P this file): fails when a test
# or benchmark source names a fixed address on 127.0.0.0/8 in a string other
# than 127.0.0.1 and the broadcast address 127.255.255.255. Test runs share
# the machine, so every test takes its addresses from a network of its own
# (tests/support/OwnAddress.h). A net argument such as "127.5" is no address.
file(GLOB_RECURSE sources ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "\"127\\.[0-9]+\\.")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    string(REGEX REPLACE "\"127\\.0\\.0\\.1[\":]|\"127\\.255\\.255\\.255\"" "" rest "${line}")
    if(rest MATCHES "\"127\\.[0-9]+\\.")
      file(RELATIVE_PATH name ${ROOT} ${source})
      string(STRIP "${line}" line)
      string(APPEND found "  ${name}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "fixed addresses; use wuxtest::OwnAddress or OwnUdpAddress instead:\n${found}")
endif()
