#!/usr/bin/env bash
# Makes the Debian packages of a build tree with CPack, checks their control fields, unpacks
# them into scratch roots with `dpkg -x`, checks the files of each, and builds and runs the
# tiny host against the unpacked files: debian_packages.sh BUILD WORK PREFIX LIBDIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 work=$2 prefix=${3#/} libdir=$4 version=$5
major=${version%%.*}
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
runtime=$work/debs/libxwsound2-${major}_${version}_$arch.deb
dev=$work/debs/libxwsound2-dev_${version}_$arch.deb
testing=$work/debs/libxwsound2-testing_${version}_$arch.deb
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
for deb in "$runtime" "$dev" "$testing"; do [ -f "$deb" ] || { ls "$work/debs"; echo "FAILED: no $deb" >&2; exit 1; }; done

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$runtime" Package)" = "libxwsound2-$major" ] || fail "runtime package name"
[ "$(field "$runtime" Version)" = "$version" ] || fail "runtime version"
[ "$(field "$runtime" Section)" = libs ] || fail "runtime section"
[ "$(field "$dev" Package)" = libxwsound2-dev ] || fail "development package name"
[ "$(field "$dev" Depends)" = "libxwsound2-$major (= $version)" ] || fail "development package does not depend on exactly its runtime: $(field "$dev" Depends)"
[ "$(field "$testing" Depends)" = "libxwsound2-dev (= $version)" ] || fail "testing package does not depend on exactly its development files: $(field "$testing" Depends)"
dpkg-deb -I "$runtime" shlibs | grep -qx "libxwSound2 $major libxwsound2-$major (>= $version)" ||
  fail "runtime package has no shlibs entry for libxwSound2.so.$major"
dpkg-deb -I "$runtime" postinst | grep -qx '[[:space:]]*ldconfig' || fail "runtime package does not run ldconfig"

# Each package alone holds its own files and none of the others'; together they are whole.
dpkg -x "$runtime" "$work/runtime"
bash "$here/check_tree.sh" "$work/runtime/$prefix" "$libdir" runtime || failures=$((failures + 1))
dpkg -x "$dev" "$work/development"
bash "$here/check_tree.sh" "$work/development/$prefix" "$libdir" development || failures=$((failures + 1))
dpkg -x "$testing" "$work/testing"
bash "$here/check_tree.sh" "$work/testing/$prefix" "$libdir" testing || failures=$((failures + 1))
dpkg -x "$runtime" "$work/root"
dpkg -x "$dev" "$work/root"
dpkg -x "$testing" "$work/root"
bash "$here/check_tree.sh" "$work/root/$prefix" "$libdir" all || failures=$((failures + 1))

# The unpacked files work in the scratch root: the CMake package and the pkg-config files
# find everything relative to themselves.
bash "$here/consumer.sh" find_package "$work/root/$prefix" "$work/host-find_package" || failures=$((failures + 1))
bash "$here/consumer.sh" pkg-config "$work/root/$prefix" "$work/host-pkg-config" || failures=$((failures + 1))
[ "$failures" -eq 0 ] && echo "Debian packages: $(basename "$runtime") $(basename "$dev") $(basename "$testing") checked"
[ "$failures" -eq 0 ]
