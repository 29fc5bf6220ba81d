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

# Exactly these files outside the documentation: DLLs in bin/, import libraries in lib/ (the
# toolchain's lib*.dll.a and Microsoft's *.lib, with the module definition file), no
# xwWinMem (Windows has its own global memory), no test programs; with the testing component,
# the recording engine in a directory of its own so that bin/xwSound.dll stays free for a
# real engine, and the inspection headers.
plain=$(sort <<'LIST'
bin/xwSound2.dll
bin/xwKernel.dll
bin/xwFileIO.dll
bin/xwMemLeak.dll
bin/xwSound2.dll.debug
bin/xwKernel.dll.debug
bin/xwFileIO.dll.debug
bin/xwMemLeak.dll.debug
lib/libxwSound2.dll.a
lib/libxwKernel.dll.a
lib/libxwFileIO.dll.a
lib/libxwMemLeak.dll.a
lib/xwSound2.def
lib/xwSound2.lib
lib/xwKernel.lib
lib/xwFileIO.lib
lib/xwMemLeak.lib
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
bin/xwSound2/recording/xwSound.dll.debug
lib/xwSound2/recording/libxwSound.dll.a
lib/xwSound2/recording/xwSound.lib
include/xwSound2/testing/xwSoundRecorder.h
include/xwSound2/testing/xwKernelControl.h
include/xwSound2/testing/xwMemLeakControl.h
lib/cmake/xwSound2/xwSound2TestingTargets.cmake
lib/cmake/xwSound2/xwSound2TestingTargets-CONFIG.cmake
lib/pkgconfig/xwSound-recording.pc
LIST
)
# With the reference engine (built on libsndfile for Windows), the engine in the slot with what
# it needs, and the tools with the example sounds.
if [ -f "$build/bin/reference/xwSound.dll" ]; then
  plain=$(sort <<LIST
$plain
bin/xwSound.dll
bin/xwSound.dll.debug
bin/libsndfile.dll
lib/libxwSound.dll.a
include/xwSound2/xwSoundReference.h
lib/pkgconfig/xwSound.pc
bin/zorvsound.exe
bin/zorvsound.exe.debug
bin/zorvlevels.exe
bin/zorvlevels.exe.debug
share/xwSound2/scene.zs
share/xwSound2/sounds/beep440.wav
share/xwSound2/sounds/chord_stereo.wav
share/xwSound2/sounds/click.wav
share/xwSound2/sounds/hum110.wav
share/xwSound2/sounds/noise.wav
share/xwSound2/sounds/steady220.wav
LIST
)
  for doc in OpenAL32.txt licenses/libsndfile-COPYING.txt licenses/libogg-COPYING.txt \
      licenses/flac-COPYING.Xiph.txt licenses/libvorbis-COPYING.txt licenses/opus-COPYING.txt \
      licenses/debian-source-versions.txt; do
    [ -f "$root/share/doc/xwSound2/$doc" ] || fail "share/doc/xwSound2/$doc is missing"
  done
fi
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

# Every installed DLL and program of ours (libsndfile's is Debian's build) is stripped, names
# its debug file beside it in its .gnu_debuglink, and carries a version resource: product,
# file version, licence, file name.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$root/lib/cmake/xwSound2/xwSound2ConfigVersion.cmake")
binaries=0
while IFS= read -r -d '' binary; do
  binaries=$((binaries + 1))
  name=${binary#"$root/"} file=$(basename "$binary")
  sections=$("$objdump" -h "$binary" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  ! grep -q '^\.debug_' <<<"$sections" || fail "$name is not stripped"
  grep -qx '\.rsrc' <<<"$sections" || fail "$name has no resources"
  if ! grep -qx '\.gnu_debuglink' <<<"$sections"; then
    fail "$name has no .gnu_debuglink"
  else
    "${objdump%objdump}objcopy" --dump-section .gnu_debuglink="$root.debuglink" "$binary" "$root.scratch"
    link=$(tr '\0' '\n' <"$root.debuglink" | head -n 1)
    [ "$link" = "$file.debug" ] || fail "$name's .gnu_debuglink names '$link', not $file.debug"
  fi
  if [ ! -f "$binary.debug" ]; then
    fail "$name.debug is missing"
  elif ! "$objdump" -h "$binary.debug" | grep -q ' \.debug_info '; then
    fail "$name.debug holds no debug information"
  fi
  resource=$(strings -el "$binary" | tr '\n' '|')
  for pair in "ProductName|xwSound2" "FileVersion|$version" "ProductVersion|$version" \
      "OriginalFilename|$file" "LegalCopyright|Copyright the xwSound2 developers. MIT licence."; do
    [[ "|$resource" == *"|$pair|"* ]] || fail "$name's version resource lacks $pair"
  done
done < <(find "$root/bin" \( -name '*.dll' -o -name '*.exe' \) ! -name libsndfile.dll -print0)
rm -f "$root.debuglink" "$root.scratch"
[ "$binaries" -ge 5 ] || fail "only $binaries DLLs and programs installed"

# The installed module still exports exactly the listed functions, and the installed DLLs
# need none but each other and the system's.
dlls="$root/bin/xwSound2.dll;$root/bin/xwSound2/recording/xwSound.dll;$root/bin/xwKernel.dll"
dlls="$dlls;$root/bin/xwFileIO.dll;$root/bin/xwMemLeak.dll"
cmake -DOBJDUMP="$objdump" -DMODULE="$root/bin/xwSound2.dll" -DEXPECTED="$exports" "-DDLLS=$dlls" \
  -DDEF="$root/lib/xwSound2.def" -P "$here/../module/CheckDllExports.cmake" || fail "export or import tables of the installed DLLs"

# Hosts built in Microsoft's ABI (clang and lld-link, /SAFESEH left at its default on 32-bit
# x86), one linking the installed .lib files, one loading the DLL at run time, each run under
# the build's Wine from a directory holding the installed DLLs. The few system functions they
# call get an import library of their own, as no SDK is at hand.
case $("$objdump" -f "$root/bin/xwSound2.dll") in
*pei-i386*) triple=i686-pc-windows-msvc machine=i386 winearch=win32 ;;
*) triple=x86_64-pc-windows-msvc machine=i386:x86-64 winearch=win64 ;;
esac
msvc=$root.msvc
rm -rf "$msvc"
mkdir -p "$msvc/sounds"
echo RIFF >"$msvc/sounds/door.wav"
# (on the recording engine: the reference one in bin/ stays behind)
for dll in "$root"/bin/*.dll; do
  [ "$(basename "$dll")" = xwSound.dll ] || cp "$dll" "$msvc/"
done
cp "$root/bin/xwSound2/recording/xwSound.dll" "$msvc/"
if [ "$machine" = i386 ]; then
  cp "$here/msvc/kernel32.def" "$msvc/kernel32.def"
else
  sed 's/@[0-9]*$//' "$here/msvc/kernel32.def" >"$msvc/kernel32.def"
fi
llvm-dlltool -m "$machine" -k -d "$msvc/kernel32.def" -l "$msvc/kernel32.lib"
cflags=(--target="$triple" -ffreestanding -fno-builtin -fno-stack-protector -O1 -Wall -Wextra -Werror
  -I "$root/include/xwSound2" -I "$root/include/xwSound2/testing")
# On 32-bit x86 the hosts make stdcall their default convention (-mrtd, Microsoft's /Gz): the
# headers alone must keep every call into our DLLs cdecl.
[ "$machine" = i386 ] && cflags+=(-mrtd)
link=(lld-link /nologo /entry:HostMain /subsystem:console /nodefaultlib)
for host in link_host load_host; do
  clang "${cflags[@]}" -c "$here/msvc/$host.c" -o "$msvc/$host.obj"
done
"${link[@]}" /out:"$msvc/link_host.exe" "$msvc/link_host.obj" "$root/lib/xwSound2.lib" \
  "$root/lib/xwKernel.lib" "$root/lib/xwSound2/recording/xwSound.lib" "$msvc/kernel32.lib"
"${link[@]}" /out:"$msvc/load_host.exe" "$msvc/load_host.obj" "$msvc/kernel32.lib"
for host in link_host load_host; do
  (cd "$msvc" && WINEARCH=$winearch sh "$here/../../cmake/wine-run.sh" "$build/wineprefix" "$host.exe") ||
    fail "$host.exe ($triple) under Wine"
done

[ "$failures" -eq 0 ] && echo "Windows tree under $root holds the expected files"
[ "$failures" -eq 0 ]
