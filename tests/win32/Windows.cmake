# The Windows test programs (cross build with cmake/i686-w64-mingw32.cmake),
# run by ctest under Wine:
#  - GoogleTest and GoogleMock from Debian's sources, built with the cross
#    compiler; every program linked statically, so that it needs no DLL of
#    the compiler under Wine;
#  - the simulator server (tests/simserver) built natively with the host's
#    compiler, as a project of its own, into native/; the Linux libraries,
#    program and the tests that compare them with the Windows files, into
#    native-linux/;
#  - run-under-wine as the programs' emulator: the build folder's own Wine
#    prefix (wineprefix/), a simulator server for each program run, named to
#    the program in WUX_SIMSERVER;
#  - tests discovered when ctest runs (DISCOVERY_MODE PRE_TEST), through the
#    emulator;
#  - one program a folder under tests/win32 (support/ is the programs'
#    library). harness/ needs Win32 only; the other folders test the
#    project's DLLs and program.
include(ExternalProject)
include(GoogleTest)

set(WUX_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests-bin)
add_link_options(-static)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# GoogleTest, with Win32 threads (not winpthreads) as on Windows proper.
set(WUX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build with the cross compiler")
if(NOT EXISTS ${WUX_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${WUX_GOOGLETEST_SOURCE_DIR}: apt-get install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${WUX_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The simulator server, native.
set(WUX_HOST_CXX c++ CACHE STRING "The host's C++ compiler, for the native simulator server")
set(WUX_NATIVE_DIR ${CMAKE_BINARY_DIR}/native)
set(WUX_SIMSERVER ${WUX_NATIVE_DIR}/wux_simserver)
ExternalProject_Add(wux_native_simserver
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/simserver
    BINARY_DIR ${WUX_NATIVE_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${WUX_HOST_CXX}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${WUX_SIMSERVER})

set(WUX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix of this build folder's tests")
set(WUX_WIN32_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/run-under-wine --prefix ${WUX_WINEPREFIX} --server ${WUX_SIMSERVER})

# The Linux side: the Linux libraries and program, and the native tests
# that compare them with the Windows files under Wine (tests/win32/transfer/
# native), built natively from this source tree with WUX_WIN32_COMPANION
# into native-linux/. They learn where the Windows files, the prefix and the
# runner are.
set(WUX_HOST_CC cc CACHE STRING "The host's C compiler, for the native Linux side")
set(WUX_COMPANION_DIR ${CMAKE_BINARY_DIR}/native-linux)
ExternalProject_Add(wux_native_companion
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${WUX_COMPANION_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${WUX_HOST_CC} -DCMAKE_CXX_COMPILER=${WUX_HOST_CXX}
               -DWUX_TESTS=OFF -DWUX_BENCH=OFF -DWUX_WIN32_COMPANION=ON
               -DWUX_WIN32_BIN_DIR=${WUX_OUTPUT_DIR} -DWUX_WIN32_TEST_BIN_DIR=${WUX_TEST_BIN_DIR}
               -DWUX_WINEPREFIX=${WUX_WINEPREFIX} -DWUX_RUN_UNDER_WINE=${CMAKE_CURRENT_SOURCE_DIR}/run-under-wine
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

# The programs' library: the simulator server's client, COM ports, child
# processes, DLLs, folders.
file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
list(FILTER support_sources EXCLUDE REGEX ".*/WinTestMain\\.cpp$")
add_library(wux_win32_support STATIC ${support_sources} ${CMAKE_SOURCE_DIR}/tests/simserver/ControlProtocol.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/Timing.cpp ${CMAKE_SOURCE_DIR}/tests/support/Bytes.cpp)
target_link_libraries(wux_win32_support PUBLIC GTest::gtest GTest::gmock ws2_32)

# wux_win32_tests(TARGET SOURCE...): a GoogleTest program of the Windows
# tests in tests-bin/, each test a ctest test run under Wine. The program
# knows the build's folders as Linux paths: WUX_BIN_DIR (the project's DLLs
# and QvmFileLoader.exe), WUX_TEST_BIN_DIR, WUX_SOURCE_DIR; Paths.h turns
# them into Windows paths.
function(wux_win32_tests target)
  add_executable(${target} ${ARGN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/support/WinTestMain.cpp)
  target_link_libraries(${target} PRIVATE wux_win32_support)
  target_compile_definitions(${target} PRIVATE WUX_BIN_DIR="${WUX_OUTPUT_DIR}" WUX_TEST_BIN_DIR="${WUX_TEST_BIN_DIR}"
                             WUX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WUX_TEST_BIN_DIR}
                        CROSSCOMPILING_EMULATOR "${WUX_WIN32_EMULATOR}")
  add_dependencies(${target} wux_native_simserver)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
foreach(dir ${dirs})
  get_filename_component(name ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "support")
    continue()
  endif()
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    continue()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    set(target win32_${name}_tests)
    wux_win32_tests(${target} ${sources})
    foreach(dep Wux_Com_control Wux_QvmFileloader QvmFileLoader)
      if(TARGET ${dep})
        add_dependencies(${target} ${dep})
      endif()
    endforeach()
  endif()
endforeach()

# What the programs and DLLs of the build import: system DLLs and the
# project's own only (the deliverables in bin/: system DLLs only), so that
# they run under Wine (and on Windows) as they are. Checked natively, with
# the cross binutils.
add_test(NAME Win32Imports.SystemDllsOnly
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DDIRS=${WUX_TEST_BIN_DIR};${WUX_OUTPUT_DIR}"
                 -DSYSTEM_ONLY_DIRS=${WUX_OUTPUT_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/SystemImports.cmake)
