#!/usr/bin/env bash
# Installs a build tree into an empty prefix with `cmake --install` and checks what landed,
# first a plain install (none of the Debian packages' own files), then with the testing
# component added by name (which brings that package's copyright file and changelog):
#   install_tree.sh BUILD PREFIX LIBDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
cmake --install "$1" --prefix "$2" >"$2.install.log" || { cat "$2.install.log"; exit 1; }
bash "$here/check_tree.sh" "$2" "$3" runtime,development,tools
cmake --install "$1" --prefix "$2" --component testing >>"$2.install.log" || { cat "$2.install.log"; exit 1; }
bash "$here/check_tree.sh" "$2" "$3" all,debian-testing
# The version file: a request for the installed version or an earlier one of its major version
# is met, a later minor version or another major version is refused.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$2/$3/cmake/xwSound2/xwSound2ConfigVersion.cmake")
major=${version%%.*} minor=$(cut -d. -f2 <<<"$version")
project=$2.version-check
for request in "$major.0:found" "$version:found" "$major.$((minor + 5)):refused" "$((major + 1)).0:refused"; do
  rm -rf "$project"
  mkdir -p "$project"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(v NONE)\nfind_package(xwSound2 %s CONFIG REQUIRED)\n' \
    "${request%:*}" >"$project/CMakeLists.txt"
  if cmake -S "$project" -B "$project/build" -DxwSound2_DIR="$2/$3/cmake/xwSound2" >"$project/log" 2>&1; then got=found; else got=refused; fi
  [ "$got" = "${request#*:}" ] || { cat "$project/log"; echo "FAILED: find_package(xwSound2 ${request%:*}) was $got" >&2; exit 1; }
done
echo "the CMake package of version $version meets requests for $major.0 and $version only within its major version"
