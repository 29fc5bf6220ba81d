#!/usr/bin/env bash
# Runs the guide's user-prefix recipe as it stands, in a copy of the source tree, on a machine
# without GoogleTest (its package is hidden from the configure step), with HOME a scratch
# directory; checks the configure step's one line about the tests, the installed tree, and
# hosts built in the environment the recipe sets:
#   user_prefix.sh SOURCE GUIDE WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recipes.sh"
source=$1 guide=$2 work=$3
rm -rf "$work"
mkdir -p "$work/home" "$work/bin"
copy_source "$source" "$work/src"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

text=$(recipe "$guide" user-prefix)
[ -n "$text" ] || { echo "FAILED: the guide has no recipe user-prefix" >&2; exit 1; }
# A cmake that finds no GoogleTest, whatever is installed.
printf '#!/bin/sh\ncase " $* " in *" -S "*) exec %s -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@";; esac\nexec %s "$@"\n' \
  "$(command -v cmake)" "$(command -v cmake)" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
export HOME=$work/home PATH=$work/bin:$PATH CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
(cd "$work/src" && bash -euo pipefail -c "$text") >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }

[ "$(grep -c 'GoogleTest not found: the tests are not built' "$work/log")" -eq 1 ] ||
  fail "the configure step does not say once that the tests are not built"
! grep -i 'warning' "$work/log" >&2 || fail "the recipe printed warnings"
[ ! -e "$work/src/build/tests" ] || fail "the tests were configured without GoogleTest"
prefix=$HOME/.local
bash "$here/check_tree.sh" "$prefix" lib runtime,development,tools || failures=$((failures + 1))

# Hosts built with the guide's recipes in the environment the recipe exports find the module
# and the engine of the slot in the prefix.
eval "$(grep '^export ' <<<"$text")"
slot=$(readlink -f "$prefix/lib/libxwSound.so")
for case in cmake-module:0 pkg-config-reference:2; do
  name=${case%:*} dir=$work/$name
  mkdir -p "$dir"
  printf '#define PROBE_ENGINE_CALLS %s\n#include "%s/consumer/engine_probe.c"\n' "${case#*:}" "$here" >"$dir/host.c"
  if ! run_recipe "$guide" "$name" "$dir"; then
    fail "$name does not build in the user prefix"
  elif ! out=$(cd "$dir" && ./host "$dir/render.wav" 2>&1); then
    fail "$name: the host failed: $out"
  elif [ "$out" != "engine: $slot" ]; then
    fail "$name: mapped $out, expected $slot"
  fi
done
[ "$failures" -eq 0 ] && echo "the user-prefix recipe installs a working tree into $prefix without GoogleTest"
[ "$failures" -eq 0 ]
