#!/usr/bin/env bash
# Builds the guide's offline-rendering example against an installed xwSound2 with the guide's
# reference-engine recipes, runs it on an installed example sound and measures the file it
# writes with the installed level meter; then renders the installed example scene with the
# installed shell:  offline_example.sh GUIDE EXAMPLE PREFIX LIBDIR WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recipes.sh"
guide=$1 example=$2 prefix=$3 libdir=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
if [ "$prefix" != /usr ]; then
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig CMAKE_PREFIX_PATH=$prefix
fi
sounds=$prefix/share/xwSound2/sounds
levels=$prefix/bin/zorvlevels
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The example is C99 that compiles without a warning.
${CC:-cc} -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
  $(pkg-config --cflags xwSound2 xwSound) "$example" || fail "the example does not compile cleanly as C99"

for way in pkg-config-reference cmake-reference; do
  dir=$work/$way
  mkdir -p "$dir"
  cp "$example" "$dir/host.c"
  run_recipe "$guide" "$way" "$dir" || { fail "$way does not build the example"; continue; }
  if ! out=$("$dir/host" "$sounds/steady220.wav" "$dir/walk.wav" 2>&1); then
    fail "$way: the example failed: $out"
    continue
  fi
  [ "$out" = "rendered 3.00 s into $dir/walk.wav" ] || fail "$way: the example says: $out"
  "$levels" "$dir/walk.wav" >"$dir/levels.txt" || fail "$way: zorvlevels does not print the render's levels"
  # Half-second windows: the sound starts on the right and ends on the left, 20 dB apart.
  csv=$("$levels" --csv --window 500 "$dir/walk.wav") || { fail "$way: zorvlevels cannot read the render"; continue; }
  windows=$(tail -n +2 <<<"$csv" | wc -l)
  [ "$windows" -eq 6 ] || fail "$way: $windows half-second windows rendered, expected 6"
  awk -F, 'NR == 2 { exit !($3 > 0.05 && $3 > 10 * $2) }' <<<"$csv" ||
    fail "$way: the first half second is not on the right: $(sed -n 2p <<<"$csv")"
  awk -F, 'END { exit !($2 > 0.05 && $2 > 10 * $3) }' <<<"$csv" ||
    fail "$way: the last half second is not on the left: $(tail -n 1 <<<"$csv")"
  # A failure names its reason: the engine's last error reaches the user.
  if out=$("$dir/host" "$sounds/steady220.wav" "$dir/no/such/dir/walk.wav" 2>&1); then
    fail "$way: rendering into a missing directory succeeded"
  else
    grep -q '^starting the engine failed: .*walk.wav' <<<"$out" || fail "$way: no reason given: $out"
  fi
  echo "ok: the offline example built with $way renders the walk past the sound"
done

# The installed shell renders the installed example scene with the installed sounds.
if out=$("$prefix/bin/zorvsound" --sounds "$sounds" --render "$work/scene.wav" "$prefix/share/xwSound2/scene.zs" 2>&1); then
  grep -q '^rendered 9.3 s into ' <<<"$out" || fail "the shell's render: $(tail -n 1 <<<"$out")"
  "$levels" --window 1000 "$work/scene.wav" >/dev/null || fail "zorvlevels cannot read the scene"
  echo "ok: the installed shell renders the example scene"
else
  fail "the installed shell does not render the example scene: $out"
fi
[ "$failures" -eq 0 ] && echo "offline rendering works from the installed files under $prefix"
[ "$failures" -eq 0 ]
