# The reference engine, the shell and their end-to-end tests once more, built with the
# address and undefined-behaviour sanitizers (the linux stage runs them without).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages pkg-config libopenal-dev libsndfile1-dev libpng-dev python3

dir=$XW_BUILD/engine-sanitized
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$XW_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >"$dir.configure.log" 2>&1 || {
  cat "$dir.configure.log"
  exit 1
}
cmake --build "$dir" -j "$XW_JOBS" --target reference_engine_test scene_test zorvsound zorvMedia
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir "$dir" -L engine --output-on-failure -j "$XW_JOBS"
