# The whole suite as Windows programs: cross-built with mingw-w64 and run under Wine, then
# the test cases it ran compared with those of the Linux run. The package tests install the
# Windows build into a scratch prefix and build and run a tiny host against it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_wines
need_packages gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    googletest pkg-config
# Microsoft-format import libraries (llvm-dlltool) and the hosts built in Microsoft's ABI
need_packages llvm clang lld

win=$XW_BUILD/windows
mkdir -p "$win"
xw_build "$win" -DCMAKE_TOOLCHAIN_FILE="$XW_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_PACKAGE_TESTS=ON
status=0
ctest --test-dir "$win" --output-on-failure -j "$XW_JOBS" || status=$?
# Let the Wine server of the tree's prefix finish before the stage ends.
WINEPREFIX="$win/wineprefix" wineserver -w 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"

xw_compare_with_linux windows "$win"
