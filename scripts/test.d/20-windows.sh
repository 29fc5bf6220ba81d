# The whole suite as Windows programs: cross-built with mingw-w64 and run under Wine, then
# the test cases it ran compared with those of the Linux run. The reference engine stands on
# libsndfile built for Windows from Debian's sources (cached in the build folder) and, under
# Wine, on the OpenAL32.dll fixture. The package tests install the Windows build into a
# scratch prefix and build and run a tiny host against it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_wines
need_packages gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    googletest pkg-config
# Microsoft-format import libraries (llvm-dlltool) and the hosts built in Microsoft's ABI
need_packages llvm clang lld
need_windows_engine 64
sndfile=$(bash "$XW_ROOT/scripts/mingw-sndfile.sh" x86_64 "$XW_BUILD/mingw-sndfile")

xw_windows_stage windows "$XW_BUILD/windows" "$XW_ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DXWSOUND2_WINDOWS_SNDFILE="$sndfile" -DXWSOUND2_LINUX_TREE="$XW_BUILD/linux"
