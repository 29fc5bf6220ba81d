# The whole suite as 32-bit x86 Windows programs: cross-built with mingw-w64's i686 compilers
# (floating point in SSE2) and run under 32-bit Wine in a 32-bit prefix of the tree's own,
# then the test cases it ran compared with those of the Linux run. The reference engine stands
# on libsndfile built for 32-bit Windows from Debian's sources and, under Wine, on the 32-bit
# OpenAL32.dll fixture. The package tests install the build into a scratch prefix and build
# and run hosts against it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_wines
need_packages gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
    googletest pkg-config llvm clang lld
need_windows_engine 32
sndfile=$(bash "$XW_ROOT/scripts/mingw-sndfile.sh" i686 "$XW_BUILD/mingw-sndfile")

xw_windows_stage windows32 "$XW_BUILD/windows32" "$XW_ROOT/cmake/mingw-w64-i686.cmake" \
  -DXWSOUND2_WINDOWS_SNDFILE="$sndfile" -DXWSOUND2_LINUX_TREE="$XW_BUILD/linux"
