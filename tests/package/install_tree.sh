#!/usr/bin/env bash
# Installs a build tree into an empty prefix with `cmake --install` and checks what landed,
# first a plain install, then with the testing component added:
#   install_tree.sh BUILD PREFIX LIBDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
cmake --install "$1" --prefix "$2" >"$2.install.log" || { cat "$2.install.log"; exit 1; }
bash "$here/check_tree.sh" "$2" "$3" runtime,development,tools
cmake --install "$1" --prefix "$2" --component testing >>"$2.install.log" || { cat "$2.install.log"; exit 1; }
bash "$here/check_tree.sh" "$2" "$3" all
