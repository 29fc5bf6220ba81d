#!/usr/bin/env bash
# Installs the Debian packages into /usr with dpkg -i, runs every host recipe of the guide and
# the offline-rendering example against them, and removes them again, also when a check fails:
#   system_install.sh DEBS GUIDE EXAMPLE LIBDIR WORK
# It affects the whole machine for its duration, so it refuses to run where any xwSound2 files
# are in /usr already, and it purges exactly the packages it installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
debs=$1 guide=$2 example=$3 libdir=$4 work=$5
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"
rm -rf "$work"
mkdir -p "$work"
shopt -s nullglob
packages=()
for deb in "$debs"/*.deb; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
[ ${#packages[@]} -ge 4 ] || { echo "FAILED: no packages in $debs" >&2; exit 1; }

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'installed' >/dev/null; then
    echo "FAILED: $p is installed already; not touching someone else's install" >&2
    exit 1
  fi
done
for f in /usr/include/xwSound2 /usr/"$libdir"/libxwSound.so /usr/"$libdir"/libxwSound2.so.1 /usr/bin/zorvsound; do
  [ ! -e "$f" ] || { echo "FAILED: $f exists already; not overwriting it" >&2; exit 1; }
done

# dpkg waits for nobody: retry while another install holds its lock.
dpkg_run() {
  local try
  for try in $(seq 60); do
    if $sudo dpkg "$@" >>"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || return 1
    sleep 5
  done
  return 1
}
remove() {
  dpkg_run --purge "${packages[@]}" || { cat "$work/dpkg.log" >&2; echo "FAILED: could not remove ${packages[*]}" >&2; exit 1; }
  local left=""
  for f in /usr/include/xwSound2 /usr/"$libdir"/libxwSound.so /usr/"$libdir"/libxwSound2.so.1 /usr/bin/zorvsound; do
    [ ! -e "$f" ] || left="$left $f"
  done
  if [ -n "$left" ]; then
    echo "FAILED: left in /usr:$left" >&2
    exit 1
  fi
  echo "removed ${packages[*]}"
}
trap remove EXIT
dpkg_run -i "$debs"/*.deb || { cat "$work/dpkg.log" >&2; echo "FAILED: dpkg -i" >&2; exit 1; }
echo "installed ${packages[*]}"

failures=0
bash "$here/check_tree.sh" /usr "$libdir" all,debian || failures=$((failures + 1))
bash "$here/consumer.sh" find_package /usr "$work/host-find_package" || failures=$((failures + 1))
bash "$here/consumer.sh" pkg-config /usr "$work/host-pkg-config" || failures=$((failures + 1))
bash "$here/engine_selection.sh" "$guide" /usr "$libdir" "$work/engines" || failures=$((failures + 1))
bash "$here/offline_example.sh" "$guide" "$example" /usr "$libdir" "$work/offline" || failures=$((failures + 1))
[ "$failures" -eq 0 ] && echo "the packages work from /usr"
[ "$failures" -eq 0 ]
