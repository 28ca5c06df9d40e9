# The stand-in PROFIBUS driver of the Linux tests (tests/profibus/driver)
# built for Windows as prof_dp.dll, one build a folder, as SetDllPath takes
# a folder: the plain one, one without DPGetAsyncResult, one whose state the
# first DPInit builds, and one that loads prof_dp_helper.dll (beside it) in
# DPInit and frees it in DPExit. PROF_DP_LOAD_DELAY_MS in the environment
# makes any of them slow to load. Entry points __stdcall, exported
# undecorated (--kill-at); the control functions of ProfDpControl.h too.
# Included by every folder whose tests use them; the targets are made once,
# the folder variables in each includer.
set(WUX_PROF_DP_DIR ${WUX_TEST_BIN_DIR}/prof_dp)
set(WUX_PROF_DP_NO_ASYNC_DIR ${WUX_TEST_BIN_DIR}/prof_dp_no_async_result)
set(WUX_PROF_DP_STATE_IN_INIT_DIR ${WUX_TEST_BIN_DIR}/prof_dp_state_in_init)
set(WUX_PROF_DP_HELPER_DIR ${WUX_TEST_BIN_DIR}/prof_dp_helper_library)
set(WUX_PROF_DP_DEFINITIONS
    PROF_DP_DIR="${WUX_PROF_DP_DIR}" PROF_DP_NO_ASYNC_DIR="${WUX_PROF_DP_NO_ASYNC_DIR}"
    PROF_DP_STATE_IN_INIT_DIR="${WUX_PROF_DP_STATE_IN_INIT_DIR}" PROF_DP_HELPER_DIR="${WUX_PROF_DP_HELPER_DIR}")
include_guard(GLOBAL)

set(driver_source ${CMAKE_SOURCE_DIR}/tests/profibus/driver)
function(wux_win32_prof_dp target folder)
  add_library(${target} SHARED ${driver_source}/ProfDpDriver.cpp)
  target_link_libraries(${target} PRIVATE wux_platform)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME prof_dp RUNTIME_OUTPUT_DIRECTORY ${folder})
endfunction()
wux_win32_prof_dp(win32_prof_dp ${WUX_PROF_DP_DIR})
wux_win32_prof_dp(win32_prof_dp_no_async_result ${WUX_PROF_DP_NO_ASYNC_DIR} PROF_DP_WITHOUT_ASYNC_RESULT)
wux_win32_prof_dp(win32_prof_dp_state_in_init ${WUX_PROF_DP_STATE_IN_INIT_DIR} PROF_DP_STATE_IN_INIT)
wux_win32_prof_dp(win32_prof_dp_helper_library ${WUX_PROF_DP_HELPER_DIR} PROF_DP_HELPER_LIBRARY)
add_library(win32_prof_dp_helper SHARED ${driver_source}/ProfDpHelper.cpp)
set_target_properties(win32_prof_dp_helper PROPERTIES PREFIX "" OUTPUT_NAME prof_dp_helper
                      RUNTIME_OUTPUT_DIRECTORY ${WUX_PROF_DP_HELPER_DIR})
add_custom_target(win32_prof_dp_drivers DEPENDS win32_prof_dp win32_prof_dp_no_async_result
                  win32_prof_dp_state_in_init win32_prof_dp_helper_library win32_prof_dp_helper)

# They import system DLLs only, as the real driver would travel alone.
add_test(NAME Win32Imports.ProfDpDrivers
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                 "-DDIRS=${WUX_PROF_DP_DIR};${WUX_PROF_DP_NO_ASYNC_DIR};${WUX_PROF_DP_STATE_IN_INIT_DIR};${WUX_PROF_DP_HELPER_DIR}"
                 -P ${CMAKE_SOURCE_DIR}/tests/win32/SystemImports.cmake)
