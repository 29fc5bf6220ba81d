# The whole suite as Windows programs: cross-built with mingw-w64 and run under Wine, then
# the test cases it ran compared with those of the Linux run. The package tests install the
# Windows build into a scratch prefix and build and run a tiny host against it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    wine wine64 googletest pkg-config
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

# Names of the GoogleTest cases of one tree's last ctest run that ran (RUN) or were skipped.
cases() {
  tr -d '\r' <"$1/Testing/Temporary/LastTest.log" |
    sed -n "s/^\[ *$2 *\] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/.]*\).*/\1/p" | sort -u
}
summary() {
  echo "$1: $(cases "$2" RUN | wc -l) test cases ran, $(cases "$2" SKIPPED | wc -l) of them skipped"
  cases "$2" SKIPPED | sed 's/^/  skipped: /'
}
# Suites of programs that exist on Linux only: the reference engine stands on Debian's
# OpenAL Soft and libsndfile, which have no Windows build here.
linux_only='^(EngineTest|SceneTest)[./]'
linux=$XW_BUILD/linux
if [ -f "$linux/Testing/Temporary/LastTest.log" ]; then
  summary linux "$linux"
  summary windows "$win"
  echo "linux only (reference engine): $(cases "$linux" RUN | grep -cE "$linux_only") test cases"
  if ! diff <(cases "$linux" RUN | grep -vE "$linux_only") <(cases "$win" RUN); then
    echo "the Linux and the Windows runs executed different test cases (< Linux, > Windows)"
    exit 1
  fi
else
  summary windows "$win"
  echo "no Linux run to compare with (run scripts/test.d/10-linux.sh first)"
fi
