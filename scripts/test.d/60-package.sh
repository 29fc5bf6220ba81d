# Packaging: installs a build with debug information into a scratch prefix and checks it,
# builds and runs hosts against it with every recipe of the guide, makes the Debian packages
# and checks them (lintian among the checks), then installs them into /usr with dpkg -i, runs
# the same recipes there and removes them again (as root, or with sudo without a password).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
# The whole project is configured, the reference engine included where it is part of the tree.
# file and dpkg-dev (dpkg-shlibdeps): CPack reads the libraries it packages and finds their
# dependencies; binutils splits off the debug symbols; lintian checks the packages.
need_packages pkg-config libopenal-dev libsndfile1-dev libedit-dev libcairo2-dev file dpkg-dev binutils lintian
system=OFF
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  system=ON
else
  echo "not root and no sudo: the packages are not installed into /usr (test package_system)"
fi
# Compiled and linked as Debian builds its packages, with dpkg-buildflags' hardening flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
xw_build "$XW_BUILD/package" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_C_FLAGS=$cppflags $(dpkg-buildflags --get CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  -DXWSOUND2_TESTS=OFF -DXWSOUND2_PACKAGE_TESTS=ON -DXWSOUND2_SYSTEM_PACKAGE_TESTS=$system
ctest --test-dir "$XW_BUILD/package" --output-on-failure -j "$XW_JOBS"
