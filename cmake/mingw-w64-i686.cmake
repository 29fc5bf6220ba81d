# Cross toolchain for 32-bit Windows with Debian's mingw-w64, and 32-bit Wine to run what it
# builds: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(XW_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model, as for 64-bit Windows: GoogleTest needs std::mutex and std::thread.
set(CMAKE_C_COMPILER ${XW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${XW_MINGW_TRIPLE}-windres)

# Floating point in SSE2 registers, never on the x87 unit: hosts often leave its precision
# control at 24 bits (Direct3D 9 does), which would change the module's roundings.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Headers and libraries come from the cross sysroot, and from the libsndfile built for the
# target when one is given; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${XW_MINGW_TRIPLE} ${XWSOUND2_WINDOWS_SNDFILE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through 32-bit Wine, in a 32-bit prefix of this tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEARCH=win32 sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
    ${CMAKE_BINARY_DIR}/wineprefix)
