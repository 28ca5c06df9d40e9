# Cross build for 32-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, for std::thread and std::mutex). The programs it builds run under
# Wine here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(WUX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${WUX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WUX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WUX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${WUX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
