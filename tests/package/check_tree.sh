#!/usr/bin/env bash
# Checks an installed xwSound2 tree: check_tree.sh ROOT LIBDIR [PARTS]
# ROOT is the prefix, LIBDIR the library directory relative to it; PARTS lists, separated by
# commas, the packages whose files must be there (runtime, development, testing, tools; "all"
# for the four): the files of the others must not. With "debian" among them the tree is made
# of Debian packages and holds each package's copyright file, changelog and lintian overrides,
# which a plain install leaves out; "debian-PART" expects them of that part alone (an install
# of that component by name brings them).
set -euo pipefail
root=$1
libdir=$2
part=${3:-all}
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
present() { [ -e "$root/$1" ] || [ -L "$root/$1" ] || fail "$1 is missing"; }
absent() { [ ! -e "$root/$1" ] && [ ! -L "$root/$1" ] || fail "$1 should not be there"; }
part=${part/all/runtime,development,testing,tools}
has() { [[ ",$part," == *",$1,"* ]]; }
want() { if has "$1"; then present "$2"; else absent "$2"; fi; }
wantDebian() { if { has debian || has "debian-$1"; } && has "$1"; then present "$2"; else absent "$2"; fi; }

module=$libdir/libxwSound2.so.1.0.0
want runtime "$module"
want runtime "$libdir/libxwSound2.so.1"
want development "$libdir/libxwSound2.so"
for lib in xwKernel xwFileIO xwMemLeak xwWinMem; do want runtime "$libdir/lib$lib.so"; done
want testing "$libdir/xwSound2/recording/libxwSound.so"
for h in kroZorvSound.h xwSound.h xwKernel.h xwFileIO.h xwMemLeak.h xwWinTypes.h xwExport.h; do
  want development "include/xwSound2/$h"
done
for h in xwSoundRecorder.h xwKernelControl.h xwMemLeakControl.h xwWinMem.h xwGlobalMemory.h; do
  want testing "include/xwSound2/testing/$h"
done
want testing "$libdir/cmake/xwSound2/xwSound2TestingTargets.cmake"
# No test control is declared by a header that hosts build against: those live in testing/.
if has development; then
  controls='xwRec_|xwWinMem_|GlobalSize|kroConsole_(GetCommand|LastText|LastArgument|Reset)|kroMemLeak_(EventCount|GetEvent|ClearEvents|LiveCount|GetLive|ReportLeaks|Reset)'
  found=$(grep -lE "$controls" "$root"/include/xwSound2/*.h || true)
  [ -z "$found" ] || fail "installed headers declare test controls: $found"
fi
for f in xwSound2Config.cmake xwSound2ConfigVersion.cmake xwSound2Targets.cmake; do
  want development "$libdir/cmake/xwSound2/$f"
done
for pc in xwSound2 xwKernel xwFileIO xwMemLeak xwWinMem; do
  want development "$libdir/pkgconfig/$pc.pc"
done
want testing "$libdir/pkgconfig/xwSound-recording.pc"
for program in zorvsound zorvlevels; do
  want tools "bin/$program"
  want tools "share/man/man1/$program.1.gz"
done
for sound in steady220 beep440 hum110 click noise chord_stereo; do
  want tools "share/xwSound2/sounds/$sound.wav"
done
want tools share/xwSound2/scene.zs
# Each package's copyright file and changelog, where Debian looks for them, and the runtime
# package's lintian overrides: in the Debian packages only.
for p in runtime:libxwsound2-1 development:libxwsound2-dev testing:libxwsound2-testing tools:xwsound2-tools; do
  wantDebian "${p%%:*}" "share/doc/${p#*:}/copyright"
  wantDebian "${p%%:*}" "share/doc/${p#*:}/changelog.gz"
done
wantDebian runtime share/lintian/overrides/libxwsound2-1
has debian || has debian-runtime || absent share/lintian
want runtime share/doc/xwSound2/LICENSE
want development share/doc/xwSound2/guide.md
want development share/doc/xwSound2/reference.md
want development share/doc/xwSound2/examples/door.c
# The plain engine slot holds a real engine only when the build installs one there
# (ENGINE_SLOT=filled); otherwise it is left free.
if [ "${ENGINE_SLOT:-empty}" = filled ]; then
  want runtime "$libdir/libxwSound.so"
  want development "$libdir/pkgconfig/xwSound.pc"
  want development include/xwSound2/xwSoundReference.h
else
  absent "$libdir/libxwSound.so"
  absent "$libdir/pkgconfig/xwSound.pc"
  absent include/xwSound2/xwSoundReference.h
fi

if has runtime; then
  grep -q '^MIT License' "$root/share/doc/xwSound2/LICENSE" || fail "LICENSE is not the MIT licence"
  [ "$(readlink "$root/$libdir/libxwSound2.so.1")" = libxwSound2.so.1.0.0 ] ||
    fail "libxwSound2.so.1 does not point to libxwSound2.so.1.0.0"
  dyn=$(readelf -d "$root/$module")
  grep -q 'Library soname: \[libxwSound2.so.1\]' <<<"$dyn" || fail "module SONAME is not libxwSound2.so.1"
  grep -q 'Library runpath: \[\$ORIGIN\]' <<<"$dyn" || fail "module RUNPATH is not \$ORIGIN"
  for lib in xwSound xwKernel xwFileIO xwMemLeak xwWinMem; do
    grep -q "Shared library: \[lib$lib.so\]" <<<"$dyn" || fail "module does not need lib$lib.so by that name"
  done
  for lib in xwKernel xwFileIO xwMemLeak xwWinMem; do
    readelf -d "$root/$libdir/lib$lib.so" | grep "Library soname: \[lib$lib.so\]" >/dev/null ||
      fail "lib$lib.so has not the unversioned SONAME lib$lib.so"
  done
fi
if has testing && has development; then
  echo '#include <xwSoundRecorder.h>
int main(void) { return xwRec_GetCall(0, 0) == XWREC_E_RANGE ? XWREC_OK : XWREC_E_NOTFOUND; }' |
    ${CC:-cc} -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
      -I"$root/include/xwSound2" -I"$root/include/xwSound2/testing" -x c - ||
    fail "the installed recording engine header does not compile as C99"
fi
if has testing; then
  readelf -d "$root/$libdir/xwSound2/recording/libxwSound.so" | grep 'Library soname: \[libxwSound.so\]' >/dev/null ||
    fail "the recording engine's SONAME is not libxwSound.so"
fi
if has development; then
  for pc in xwSound2 xwKernel xwFileIO xwMemLeak xwWinMem xwSound xwSound-recording; do
    pc=$root/$libdir/pkgconfig/$pc.pc
    [ ! -f "$pc" ] || grep -qx 'License: MIT' "$pc" || fail "$(basename "$pc") does not name the licence"
  done
  grep -q 'set(xwSound2_LICENSE "MIT")' "$root/$libdir/cmake/xwSound2/xwSound2Config.cmake" ||
    fail "the CMake package does not name the licence"
  [ "$(readlink "$root/$libdir/libxwSound2.so")" = libxwSound2.so.1 ] ||
    fail "libxwSound2.so does not point to libxwSound2.so.1"
  # The header stands on its own: it compiles as C99 from the installed directory alone.
  echo '#include <kroZorvSound.h>
int main(void) { return kroZorvSound_GetModuleEnabled() == 1 ? 0 : 1; }' |
    ${CC:-cc} -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I"$root/include/xwSound2" -x c - ||
    fail "the installed header does not compile as C99"
  if [ "${ENGINE_SLOT:-empty}" = filled ]; then
    echo '#include <xwSoundReference.h>
int main(void) { return xwRef_IsOffline() == 1 ? KROSOUND_OK : KROSOUND_E_NODEVICE; }' |
      ${CC:-cc} -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I"$root/include/xwSound2" -x c - ||
      fail "the installed reference engine header does not compile as C99"
  fi
fi
if has tools; then
  readelf -d "$root/bin/zorvsound" | grep -F "Library runpath: [\$ORIGIN/../$libdir]" >/dev/null ||
    fail "zorvsound does not find the installed libraries through \$ORIGIN/../$libdir"
fi
[ "$failures" -eq 0 ] && echo "tree under $root holds the $part files"
[ "$failures" -eq 0 ]
