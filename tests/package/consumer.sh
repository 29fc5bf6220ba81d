#!/usr/bin/env bash
# Builds the tiny host against an installed xwSound2 the way a host developer would, with
# find_package or with pkg-config, and runs it: consumer.sh find_package|pkg-config PREFIX WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
prefix=$(cd "$2" && pwd)
work=$3
rm -rf "$work"
mkdir -p "$work/sounds"

case $mode in
find_package)
  cmake -S "$here/consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/build"
  host=$work/build/host
  ;;
pkg-config)
  pcdir=$(dirname "$(find "$prefix" -name xwSound2.pc -path '*/pkgconfig/*' | head -n1)")
  export PKG_CONFIG_PATH=$pcdir
  packages="xwSound2 xwKernel xwSound-recording"
  pkg-config --exists --print-errors $packages
  # The recording engine's directory comes first, so that the loader finds it before any
  # real engine of the same name in the plain libdir.
  rpath=""
  for p in xwSound-recording xwSound2; do rpath="$rpath -Wl,-rpath,$(readlink -f "$(pkg-config --variable=libdir "$p")")"; done
  ${CC:-cc} -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/host" "$here/consumer/host.c" \
    $(pkg-config --cflags $packages) $(pkg-config --libs $packages) $rpath
  host=$work/host
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
cd "$work"
"$host" sounds
