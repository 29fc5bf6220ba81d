#!/usr/bin/env bash
# Makes the Debian packages of a build tree with CPack and checks them as Debian would: lintian,
# the control fields and versioned dependencies, the copyright file and changelog of each, the
# ldconfig trigger, stripped files with their debug symbols in the debug package; then unpacks
# them into scratch roots with `dpkg -x`, checks the files of each, and builds and runs the tiny
# host against the unpacked files:
#   debian_packages.sh SOURCE BUILD WORK PREFIX LIBDIR VERSION
# The packages stay in WORK/debs for the test that installs them. DEBUG_PACKAGE=no: the build
# has no debug information, so there is no debug package (the files are stripped all the same).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$1 build=$2 work=$3 prefix=${4#/} libdir=$5 version=$6
major=${version%%.*}
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
if grep -i 'warning' "$work/cpack.log" >/dev/null; then
  cat "$work/cpack.log"
  echo "FAILED: cpack printed warnings" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb() { echo "$work/debs/$1_${version}_$arch.deb"; }
runtime=$(deb "libxwsound2-$major") dev=$(deb libxwsound2-dev) testing=$(deb libxwsound2-testing)
tools=$(deb xwsound2-tools) debug=$(deb libxwsound2-dbg)
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
all=("$runtime" "$dev" "$testing" "$tools")
withDebug=${DEBUG_PACKAGE:-yes}
[ "$withDebug" = yes ] && all+=("$debug")
for p in "${all[@]}"; do
  [ -f "$p" ] || { ls "$work/debs"; echo "FAILED: no $p" >&2; exit 1; }
done

# lintian, installed by the package stage: no error and no warning that is not overridden,
# and none of its hardening tags (informational ones among them: the build must carry the
# flags of dpkg-buildflags).
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/test.d/60-package.sh installs it)"
elif ! lintian --fail-on error,warning --display-info "${all[@]}" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors or warnings"
elif grep 'hardening-' "$work/lintian.log" >/dev/null; then
  cat "$work/lintian.log" >&2
  fail "lintian reports missing hardening"
fi

field() { dpkg-deb -f "$1" "$2"; }
# Every dependency carries a version; each package's own are listed exactly.
for p in "${all[@]}"; do
  unversioned=$(field "$p" Depends | tr ',' '\n' | grep -v '(' || true)
  [ -z "$unversioned" ] || fail "$(basename "$p") depends without a version on: $unversioned"
  # A synopsis and an extended description.
  [ "$(field "$p" Description | wc -l)" -ge 3 ] || fail "$(basename "$p") has no extended description"
done
[ "$(field "$runtime" Package)" = "libxwsound2-$major" ] || fail "runtime package name"
[ "$(field "$runtime" Version)" = "$version" ] || fail "runtime version"
[ "$(field "$runtime" Section)" = libs ] || fail "runtime section"
[ "$(field "$dev" Depends)" = "libxwsound2-$major (= $version)" ] || fail "development package does not depend on exactly its runtime: $(field "$dev" Depends)"
[[ "$(field "$testing" Depends)" == "libxwsound2-dev (= $version), "* ]] || fail "testing package does not depend on exactly its development files: $(field "$testing" Depends)"
[[ "$(field "$tools" Depends)" == "libxwsound2-$major (= $version), "* ]] || fail "tools package does not depend on exactly its runtime: $(field "$tools" Depends)"
if [ "$withDebug" = yes ]; then
  [ "$(field "$debug" Depends)" = "libxwsound2-$major (= $version)" ] || fail "debug package depends on: $(field "$debug" Depends)"
  [ "$(field "$debug" Section)" = debug ] || fail "debug package section"
fi
[ "$(field "$tools" Section)" = sound ] || fail "tools package section"
for lib in 'libc6 (>= ' 'libstdc++6 (>= '; do
  [[ "$(field "$runtime" Depends)" == *"$lib"* ]] || fail "runtime package does not depend on $lib...)"
done
for lib in 'libsndfile1 (>= ' 'libcairo2 (>= ' 'libedit2 (>= ' 'libfontconfig1 (>= '; do
  [[ "$(field "$tools" Depends)" == *"$lib"* ]] || fail "tools package does not depend on $lib...)"
done
if [ "${ENGINE_SLOT:-empty}" = filled ]; then
  for lib in 'libopenal1 (>= ' 'libsndfile1 (>= '; do
    [[ "$(field "$runtime" Depends)" == *"$lib"* ]] || fail "runtime package does not depend on $lib...)"
  done
  field "$runtime" Description | grep 'reference sound engine is included' >/dev/null ||
    fail "the runtime package's description does not say that the reference engine is included"
fi
dpkg-deb -I "$runtime" shlibs | grep -x "libxwSound2 $major libxwsound2-$major (>= $version)" >/dev/null ||
  fail "runtime package has no shlibs entry for libxwSound2.so.$major"
dpkg-deb -I "$runtime" triggers | grep -x 'activate-noawait ldconfig' >/dev/null || fail "runtime package does not activate the ldconfig trigger"

# Each package's copyright file is ours, and its changelog starts with this version.
for p in "${all[@]}"; do
  name=$(field "$p" Package)
  dir=$work/doc-$name
  dpkg -x "$p" "$dir"
  cmp -s "$dir/usr/share/doc/$name/copyright" "$source/packaging/debian/copyright" || fail "$name has not the copyright file"
  head -n 1 <(gzip -dc "$dir/usr/share/doc/$name/changelog.gz") | grep "^xwsound2 ($version) " >/dev/null ||
    fail "$name's changelog does not start with version $version"
done
grep -q '^License: Expat' "$source/packaging/debian/copyright" && grep -q 'LGPL' "$source/packaging/debian/copyright" ||
  fail "the copyright file does not name the licences"

# Each package alone holds its own files and none of the others'; together they are whole.
dpkg -x "$runtime" "$work/runtime"
bash "$here/check_tree.sh" "$work/runtime/$prefix" "$libdir" runtime,debian || failures=$((failures + 1))
dpkg -x "$dev" "$work/development"
bash "$here/check_tree.sh" "$work/development/$prefix" "$libdir" development,debian || failures=$((failures + 1))
dpkg -x "$testing" "$work/testing"
bash "$here/check_tree.sh" "$work/testing/$prefix" "$libdir" testing,debian || failures=$((failures + 1))
dpkg -x "$tools" "$work/tools"
bash "$here/check_tree.sh" "$work/tools/$prefix" "$libdir" tools,debian || failures=$((failures + 1))
for p in "$runtime" "$dev" "$testing" "$tools"; do dpkg -x "$p" "$work/root"; done
bash "$here/check_tree.sh" "$work/root/$prefix" "$libdir" all,debian || failures=$((failures + 1))

# Every library and program is stripped, and the debug package holds its symbols by build id.
[ "$withDebug" = yes ] && dpkg -x "$debug" "$work/debug"
elves=0
while IFS= read -r -d '' f; do
  file -b "$f" | grep '^ELF' >/dev/null || continue
  elves=$((elves + 1))
  name=${f#"$work/root/"}
  ! readelf -S "$f" | grep '\.debug_info' >/dev/null || fail "$name is not stripped"
  [ "$withDebug" = yes ] || continue
  id=$(readelf -n "$f" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  symbols=$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -z "$id" ] || [ ! -f "$symbols" ]; then
    fail "no debug symbols for $name (build id ${id:-none})"
  elif ! readelf -S "$symbols" 2>/dev/null | grep '\.debug_info' >/dev/null; then
    fail "the debug symbols of $name hold no debug information"
  fi
done < <(find "$work/root" -type f -print0)
[ "$elves" -ge 9 ] || fail "only $elves ELF files in the packages"

# The unpacked files work in the scratch root: the CMake package and the pkg-config files
# find everything relative to themselves.
bash "$here/consumer.sh" find_package "$work/root/$prefix" "$work/host-find_package" || failures=$((failures + 1))
bash "$here/consumer.sh" pkg-config "$work/root/$prefix" "$work/host-pkg-config" || failures=$((failures + 1))
[ "$failures" -eq 0 ] && echo "Debian packages checked: $(cd "$work/debs" && echo *.deb)"
[ "$failures" -eq 0 ]
