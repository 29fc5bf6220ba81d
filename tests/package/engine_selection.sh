#!/usr/bin/env bash
# Builds a host with each engine recipe of the guide, against an installed xwSound2, and checks
# that the libxwSound.so mapped at run time is the engine the recipe asks for:
#   engine_selection.sh GUIDE PREFIX LIBDIR WORK
# Each recipe is the block after "<!-- recipe: NAME -->" in the guide, run as it stands
# (recipes.sh). Each is built into a host that calls no engine function of its own and, where the
# recipe links an engine, into one that drives that engine's controls. PREFIX /usr is the
# system's: nothing then points the tools at it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recipes.sh"
guide=$1 prefix=$2 libdir=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
slot=$(readlink -f "$prefix/$libdir/libxwSound.so")
recording=$(readlink -f "$prefix/$libdir/xwSound2/recording/libxwSound.so")
[ -f "$slot" ] && [ -f "$recording" ] || { echo "FAILED: no engine in the slot or no recording engine under $prefix" >&2; exit 1; }
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
if [ "$prefix" != /usr ]; then
  # What the guide tells the user of a prefix of their own to set.
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig CMAKE_PREFIX_PATH=$prefix
fi
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# build NAME CALLS: builds the recipe NAME into $work/$tag/NAME-CALLS/host, with the compiler
# of $wrapper when set; prints that directory.
build() {
  local dir=$work/$tag/$1-$2
  mkdir -p "$dir"
  printf '#define PROBE_ENGINE_CALLS %s\n#include "%s/consumer/engine_probe.c"\n' "$2" "$here" >"$dir/host.c"
  if [ -n "$wrapper" ]; then
    PATH=$wrapper:$PATH CC=$wrapper/cc run_recipe "$guide" "$1" "$dir"
  else
    run_recipe "$guide" "$1" "$dir"
  fi && echo "$dir"
}

# check LABEL DIR EXPECTED [VAR=VALUE...]: runs the host of DIR and compares the engine it reports.
check() {
  local label=$1 dir=$2 expected=$3 out
  shift 3
  if ! out=$(cd "$dir" && env "$@" ./host "$dir/render.wav" 2>&1); then
    fail "$label: the host failed: $out"
    return
  fi
  local mapped=${out#engine: }
  # A host that did not link the recording engine has nothing of it in its run path.
  if [ "$expected" = "$slot" ] && [ "$#" -eq 0 ] &&
    readelf -d "$dir/host" | grep 'xwSound2/recording' >/dev/null; then
    fail "$label: the host's run path names the recording engine's directory"
  fi
  if [ "$mapped" = "$expected" ]; then
    echo "ok: $label runs on $expected"
  else
    fail "$label: mapped $out, expected $expected"
  fi
}

# The recipes must not depend on the linker's default: each runs with the compiler as it is
# (Debian's links with --as-needed) and with a "cc" that links with --as-needed or without it.
realcc=$(command -v "${CC:-cc}")
for tag in default as-needed no-as-needed; do
  wrapper=""
  if [ "$tag" != default ]; then
    wrapper=$work/cc-$tag
    mkdir -p "$wrapper"
    printf '#!/bin/sh\nexec %s -Wl,--%s "$@"\n' "$realcc" "$tag" >"$wrapper/cc"
    chmod +x "$wrapper/cc"
  fi
  for tool in cmake pkg-config; do
    # The module alone: the engine of the slot, or the one LD_LIBRARY_PATH names.
    dir=$(build "$tool-module" 0) || { fail "$tag/$tool-module does not build"; continue; }
    check "$tag/$tool-module" "$dir" "$slot"
    check "$tag/$tool-module with LD_LIBRARY_PATH" "$dir" "$recording" \
      LD_LIBRARY_PATH="$(dirname "$recording")"
    # The recording engine linked, whether the host calls it or not.
    for calls in 0 1; do
      dir=$(build "$tool-recording" $calls) || { fail "$tag/$tool-recording ($calls) does not build"; continue; }
      check "$tag/$tool-recording, calls $calls" "$dir" "$recording"
    done
    # The reference engine linked, whether the host calls its controls or not.
    for calls in 0 2; do
      dir=$(build "$tool-reference" $calls) || { fail "$tag/$tool-reference ($calls) does not build"; continue; }
      check "$tag/$tool-reference, calls $calls" "$dir" "$slot"
    done
  done
done
[ "$failures" -eq 0 ] && echo "every engine recipe of the guide runs on its engine under $prefix"
[ "$failures" -eq 0 ]
