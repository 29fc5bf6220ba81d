#!/usr/bin/env bash
# Installs a Windows build tree into an empty prefix, plainly and then with the testing
# component, and checks what landed, file by file, and the module DLL's export table:
#   windows_tree.sh BUILD PREFIX OBJDUMP EXPORTS-LIST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 root=$2 objdump=$3 exports=$4
rm -rf "$root"
cmake --install "$build" --prefix "$root" >"$root.install.log" || { cat "$root.install.log"; exit 1; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Exactly these files outside the documentation: DLLs in bin/, import libraries in lib/, no
# xwWinMem (Windows has its own global memory), no test programs; with the testing component,
# the recording engine in a directory of its own so that bin/xwSound.dll stays free for a
# real engine, and the inspection headers.
plain=$(sort <<'LIST'
bin/xwSound2.dll
bin/xwKernel.dll
bin/xwFileIO.dll
bin/xwMemLeak.dll
lib/libxwSound2.dll.a
lib/libxwKernel.dll.a
lib/libxwFileIO.dll.a
lib/libxwMemLeak.dll.a
include/xwSound2/kroZorvSound.h
include/xwSound2/xwExport.h
include/xwSound2/xwWinTypes.h
include/xwSound2/xwSound.h
include/xwSound2/xwKernel.h
include/xwSound2/xwFileIO.h
include/xwSound2/xwMemLeak.h
lib/cmake/xwSound2/xwSound2Config.cmake
lib/cmake/xwSound2/xwSound2ConfigVersion.cmake
lib/cmake/xwSound2/xwSound2Targets.cmake
lib/cmake/xwSound2/xwSound2Targets-CONFIG.cmake
lib/pkgconfig/xwSound2.pc
lib/pkgconfig/xwKernel.pc
lib/pkgconfig/xwFileIO.pc
lib/pkgconfig/xwMemLeak.pc
LIST
)
testing=$(sort <<'LIST'
bin/xwSound2/recording/xwSound.dll
lib/xwSound2/recording/libxwSound.dll.a
include/xwSound2/testing/xwSoundRecorder.h
include/xwSound2/testing/xwKernelControl.h
include/xwSound2/testing/xwMemLeakControl.h
lib/cmake/xwSound2/xwSound2TestingTargets.cmake
lib/cmake/xwSound2/xwSound2TestingTargets-CONFIG.cmake
lib/pkgconfig/xwSound-recording.pc
LIST
)
# The per-configuration targets files are named after the build type.
check_files() {
  local installed
  installed=$(cd "$root" && find . -path ./share/doc -prune -o \( -type f -o -type l \) -print | sed 's|^\./||' |
    sed 's|^\(lib/cmake/xwSound2/xwSound2[A-Za-z]*Targets-\)[a-z]*\.cmake$|\1CONFIG.cmake|' | sort)
  diff <(echo "$1") <(echo "$installed") >"$root.files.diff" ||
    fail "$2: installed files differ (< expected, > installed):
$(grep '^[<>]' "$root.files.diff")"
}
check_files "$plain" "plain install"
cmake --install "$build" --prefix "$root" --component testing >>"$root.install.log" || { cat "$root.install.log"; exit 1; }
check_files "$(sort <<<"$plain
$testing")" "with the testing component"
for doc in guide.md reference.md examples/door.c; do
  [ -f "$root/share/doc/xwSound2/$doc" ] || fail "share/doc/xwSound2/$doc is missing"
done

# The installed module still exports exactly the listed functions, and the installed DLLs
# need none but each other and the system's.
dlls="$root/bin/xwSound2.dll;$root/bin/xwSound2/recording/xwSound.dll;$root/bin/xwKernel.dll"
dlls="$dlls;$root/bin/xwFileIO.dll;$root/bin/xwMemLeak.dll"
cmake -DOBJDUMP="$objdump" -DMODULE="$root/bin/xwSound2.dll" -DEXPECTED="$exports" "-DDLLS=$dlls" \
  -P "$here/../module/CheckDllExports.cmake" || fail "export or import tables of the installed DLLs"

[ "$failures" -eq 0 ] && echo "Windows tree under $root holds the expected files"
[ "$failures" -eq 0 ]
