# Packaging: installs a release build into a scratch prefix, builds and runs a tiny host
# against it with find_package and with pkg-config, and makes, unpacks and checks the Debian packages.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
# The whole project is configured, the reference engine included where it is part of the tree.
need_packages pkg-config libopenal-dev libsndfile1-dev libpng-dev libedit-dev libcairo2-dev file # file: CPack reads the libraries it packages
xw_build "$XW_BUILD/package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DXWSOUND2_TESTS=OFF -DXWSOUND2_PACKAGE_TESTS=ON
ctest --test-dir "$XW_BUILD/package" --output-on-failure -j "$XW_JOBS"
