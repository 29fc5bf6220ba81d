# Cross toolchain for 64-bit Windows with Debian's mingw-w64, and Wine to run what it builds:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XW_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: the win32 one of this compiler generation has no std::mutex or
# std::thread, which GoogleTest needs. Its threads library is linked statically like the rest.
set(CMAKE_C_COMPILER ${XW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${XW_MINGW_TRIPLE}-windres)

# Headers and libraries come from the cross sysroot, and from the libsndfile built for the
# target when one is given; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${XW_MINGW_TRIPLE} ${XWSOUND2_WINDOWS_SNDFILE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through Wine, in a 64-bit prefix of this build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEARCH=win64 sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
    ${CMAKE_BINARY_DIR}/wineprefix)
