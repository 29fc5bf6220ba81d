# The fuzz targets built with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# each run for a bounded time from its seed corpus and its regression inputs.
# XW_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages clang-14 libclang-rt-14-dev

seconds=${XW_FUZZ_SECONDS:-60}
dir="$XW_BUILD/fuzz"
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
targets=(registration_fuzz placement_fuzz interface_fuzz media_fuzz)
cmake -S "$XW_ROOT" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_TESTS=OFF -DXWSOUND2_LIBFUZZER=ON \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >"$dir.configure.log" 2>&1 || {
  cat "$dir.configure.log"
  exit 1
}
# Only the targets: the other libraries of the tree are not built for the fuzzing runtime.
cmake --build "$dir" -j "$XW_JOBS" --target "${targets[@]}"

for target in "${targets[@]}"; do
  work="$dir/work/$target"
  log="$dir/work/$target.log"
  rm -rf "$work"
  mkdir -p "$work" "$dir/artifacts"
  inputs=("$work" "$XW_ROOT/fuzz/corpus/$target")
  [ -d "$XW_ROOT/fuzz/regressions/$target" ] && inputs+=("$XW_ROOT/fuzz/regressions/$target")
  # The new inputs go to the first directory; the committed ones are only read.
  if ! ASAN_OPTIONS=detect_leaks=1 "$dir/bin/$target" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$target-" "${inputs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $target: failed; the input is in $dir/artifacts"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(sed -n 's/^#[0-9].*\(cov: [0-9]* ft: [0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    tail -n 20 "$log"
    echo "fuzz $target: no libFuzzer statistics (was $dir configured without XWSOUND2_LIBFUZZER?)"
    exit 1
  fi
  echo "fuzz $target: $runs executions in ${seconds}s, $cov, corpus $(ls "$work" | wc -l) new inputs"
done
