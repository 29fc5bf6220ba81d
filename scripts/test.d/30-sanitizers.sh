# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (gcc), then run
# once more, built plainly, under Valgrind's memcheck: no error and no block definitely lost.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages valgrind

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
xw_build "$XW_BUILD/asan" -DCMAKE_BUILD_TYPE=Debug -DXWSOUND2_TESTS=ON \
  "-DCMAKE_C_FLAGS=$sanitize" "-DCMAKE_CXX_FLAGS=$sanitize" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$XW_BUILD/asan" --output-on-failure -j "$XW_JOBS"

# The plain build is the one the Linux stage made (built here too when this stage runs alone).
xw_build "$XW_BUILD/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_TESTS=ON
ctest --test-dir "$XW_BUILD/linux" -T memcheck -j "$XW_JOBS" \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=--error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes" \
  --output-on-failure
