# The whole suite on Linux, built with gcc.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
xw_build "$XW_BUILD/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_TESTS=ON
ctest --test-dir "$XW_BUILD/linux" --output-on-failure -j "$XW_JOBS"
