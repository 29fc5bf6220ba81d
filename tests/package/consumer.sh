#!/usr/bin/env bash
# Builds the tiny host against an installed xwSound2 the way a host developer would, with
# find_package or with pkg-config, and runs it:
#   consumer.sh find_package|pkg-config PREFIX WORK [RUNNER...]
# For Windows, TOOLCHAIN_FILE names the cross toolchain, CC its C compiler, and RUNNER the
# command that runs a Windows program (Wine); the DLLs are copied beside the program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
prefix=$(cd "$2" && pwd)
work=$3
shift 3
windows=${TOOLCHAIN_FILE:+yes}
rm -rf "$work"
mkdir -p "$work/sounds"

# The DLL and the import library that each imported target names, relative to the prefix.
check_imported_files() {
  local want
  want='xwSound2::xwSound2 bin/xwSound2.dll lib/libxwSound2.dll.a
xwSound2::xwKernel bin/xwKernel.dll lib/libxwKernel.dll.a
xwSound2::xwFileIO bin/xwFileIO.dll lib/libxwFileIO.dll.a
xwSound2::xwMemLeak bin/xwMemLeak.dll lib/libxwMemLeak.dll.a
xwSound2::xwSoundRecording bin/xwSound2/recording/xwSound.dll lib/xwSound2/recording/libxwSound.dll.a'
  if ! diff <(echo "$want") <(sed "s| $prefix/| |g" "$1"); then
    echo "FAILED: the imported targets name other files (< expected, > named)" >&2
    exit 1
  fi
}

case $mode in
find_package)
  if [ -n "$windows" ]; then
    # The toolchain confines package searches to its sysroot: the package is named by its directory.
    where=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DxwSound2_DIR="$prefix/lib/cmake/xwSound2")
  else
    where=(-DCMAKE_PREFIX_PATH="$prefix")
  fi
  cmake -S "$here/consumer" -B "$work/build" -G Ninja "${where[@]}" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/build"
  host=$work/build/host
  if [ -n "$windows" ]; then
    check_imported_files "$work/build/imported-files.txt"
    host=$host.exe
  fi
  ;;
pkg-config)
  pcdir=$(dirname "$(find "$prefix" -maxdepth 4 -name xwSound2.pc -path '*/pkgconfig/*' | head -n1)")
  export PKG_CONFIG_PATH=$pcdir
  packages="xwSound2 xwKernel xwSound-recording"
  pkg-config --exists --print-errors $packages
  if [ -n "$windows" ]; then
    ${CC:-cc} -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/host.exe" "$here/consumer/host.c" \
      $(pkg-config --cflags $packages) $(pkg-config --libs $packages)
    # The module's directory holds the host libraries; the recording engine comes from its own
    # (the engine of the slot, beside the module, stays behind).
    for dll in "$(pkg-config --variable=bindir xwSound2)"/*.dll; do
      [ "$(basename "$dll")" = xwSound.dll ] || cp "$dll" "$work/"
    done
    cp "$(pkg-config --variable=bindir xwSound-recording)/xwSound.dll" "$work/"
    host=$work/host.exe
  else
    # As the guide shows it: the recording engine's file brings its own run path, and the
    # module's comes last.
    ${CC:-cc} -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/host" "$here/consumer/host.c" \
      $(pkg-config --cflags $packages) $(pkg-config --libs $packages) \
      -Wl,-rpath,"$(pkg-config --variable=libdir xwSound2)"
    host=$work/host
  fi
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
cd "$work"
"$@" "$host" sounds
