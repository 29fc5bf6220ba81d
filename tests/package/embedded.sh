#!/usr/bin/env bash
# Builds a host project that adds the source tree with add_subdirectory, as the guide's
# "embedded" recipe writes it, with install rules and CPack settings of its own; checks that
# the host runs on the reference engine of the tree and that neither its install nor its
# package holds anything of ours:
#   embedded.sh SOURCE GUIDE WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recipes.sh"
source=$1 guide=$2 work=$3
rm -rf "$work"
mkdir -p "$work/project"
ln -s "$source" "$work/project/xwSound2"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

text=$(recipe "$guide" embedded)
[ -n "$text" ] || { echo "FAILED: the guide has no recipe embedded" >&2; exit 1; }
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(embeddingHost LANGUAGES C CXX)
add_executable(host host.c)
$text
install(TARGETS host)
set(CPACK_PACKAGE_NAME embeddinghost)
set(CPACK_GENERATOR TGZ)
include(CPack)
CMAKE
printf '#define PROBE_ENGINE_CALLS 2\n#include "%s/consumer/engine_probe.c"\n' "$here" >"$work/project/host.c"
build=$work/project/build
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
{ cmake -S "$work/project" -B "$build" -G Ninja && cmake --build "$build"; } >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 1; }
! grep -i 'warning' "$work/log" >&2 || fail "configuring or building printed warnings"
for dir in tests packaging fuzz; do
  [ ! -e "$build/xwSound2/$dir" ] || fail "the embedded tree configured its $dir"
done

if ! out=$(cd "$work" && "$build/host" "$work/render.wav" 2>&1); then
  fail "the host failed: $out"
elif [ "$out" != "engine: $(readlink -f "$build/xwSound2/lib/reference/libxwSound.so")" ]; then
  fail "the host mapped $out, not the tree's reference engine"
fi

# The host's install and package hold the host alone.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
installed=$(cd "$work/prefix" && find . -type f -o -type l | sort)
[ "$installed" = ./bin/host ] || fail "the host's install holds more than bin/host: $installed"
grep -q 'set(CPACK_PACKAGE_NAME "embeddinghost")' "$build/CPackConfig.cmake" ||
  fail "the host's CPack settings were replaced: $(grep CPACK_PACKAGE_NAME "$build/CPackConfig.cmake")"
(cd "$build" && cpack -B "$work/package") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
packaged=$(tar -tzf "$work"/package/embeddinghost-*.tar.gz | grep -v '/$' | sed 's|^[^/]*/||' | sort)
[ "$packaged" = bin/host ] || fail "the host's package holds more than bin/host: $packaged"
[ "$failures" -eq 0 ] && echo "the embedded tree builds and runs beside the host and adds nothing to its install or package"
[ "$failures" -eq 0 ]
