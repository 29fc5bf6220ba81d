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
# Built as the guide's Debian recipe builds: its flags (exported from dpkg-buildflags) and its
# configure options are read from the recipe itself; the test options come on top, and the
# test package_debian runs the recipe's cpack line on this tree.
source "$XW_ROOT/tests/package/recipes.sh"
debian=$(recipe "$XW_ROOT/docs/guide.md" debian)
eval "$(grep '^export ' <<<"$debian")"
read -r -a options < <(sed -n 's/^cmake -S \. -B build -G Ninja //p' <<<"$debian")
[ "${#options[@]}" -gt 0 ] || { echo "the guide's Debian recipe has no configure line"; exit 1; }
dir=$XW_BUILD/package
rm -rf "$dir"
mkdir -p "$dir"
xw_build "$dir" "${options[@]}" \
  -DXWSOUND2_TESTS=OFF -DXWSOUND2_PACKAGE_TESTS=ON -DXWSOUND2_SYSTEM_PACKAGE_TESTS=$system
# The configure step prints no warning.
if grep -i 'warning' "$dir.configure.log"; then
  echo "configuring printed warnings (log: $dir.configure.log)"
  exit 1
fi
ctest --test-dir "$dir" --output-on-failure -j "$XW_JOBS"
