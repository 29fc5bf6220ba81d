#!/usr/bin/env bash
# The Windows ZIP as a user meets it: made by CPack, unpacked into an empty folder, every DLL
# that each of its programs and DLLs imports found in the package or among the system's, and
# the example scene rendered offline by the packaged shell under Wine (with the OpenAL32.dll
# test fixture put beside it, as a user puts OpenAL Soft's) to the bytes of the build tree's
# render:
#   windows_zip.sh BUILD SCRATCH OBJDUMP FIXTURE SYSTEM-DLL-DIR -- EMULATOR...
set -euo pipefail
build=$1 scratch=$2 objdump=$3 fixture=$4 system=$5
shift 6
emulator=("$@")
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && cpack -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
zip=$(ls "$scratch"/xwsound2-*-win*.zip)
echo "package: $(basename "$zip") ($(stat -c %s "$zip") bytes)"
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
root=$(ls -d "$scratch"/unpacked/xwsound2-*)
[ -f "$root/bin/xwSound.dll" ] || fail "the package has no bin/xwSound.dll"
[ ! -e "$root/bin/xwSound2/recording" ] || fail "the recording engine is in the package"

# The packaged shell renders the scene; so does the build tree's: the same bytes.
cp "$fixture" "$root/bin/OpenAL32.dll"
render() { # render SHELL SOUNDS SCENE WAV
  "${emulator[@]}" "$1" --seed 1 --sounds "$2" --render "$4" "$3" >"$4.log" 2>&1 || { cat "$4.log"; return 1; }
}
render "$root/bin/zorvsound.exe" "$root/share/xwSound2/sounds" "$root/share/xwSound2/scene.zs" "$scratch/packaged.wav" ||
  fail "the packaged shell does not render the scene"
WINEPATH="Z:$build/bin" render "$build/bin/reference/zorvsound.exe" "$root/share/xwSound2/sounds" \
  "$root/share/xwSound2/scene.zs" "$scratch/tree.wav" || fail "the build tree's shell does not render the scene"
if [ -f "$scratch/packaged.wav" ] && cmp -s "$scratch/packaged.wav" "$scratch/tree.wav"; then
  echo "the packaged shell renders the scene as the build tree's does ($(stat -c %s "$scratch/packaged.wav") bytes)"
else
  fail "the packaged and the build tree's renders differ"
fi
# Every import (the renders above made the Wine prefix and its system folder) is a DLL of the package's bin/ or of the system's (Wine's system folder).
while IFS= read -r -d '' binary; do
  while read -r dll; do
    [ -n "$(find "$root/bin" "$system" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
      fail "${binary#"$root/"} imports $dll, which is neither in the package nor the system's"
  done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r')
done < <(find "$root/bin" \( -iname '*.dll' -o -iname '*.exe' \) -print0)

[ "$failures" -eq 0 ]
