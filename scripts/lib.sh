# Shared by the project's scripts: where things are, and installing missing Debian packages.
# Sourced, not run.

XW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
XW_BUILD=${XW_BUILD:-$XW_ROOT/build}
XW_JOBS=${XW_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Installs those of the named Debian packages that are not installed yet, with one
# 'apt-get update' first; does nothing when all are there. Waits for dpkg's lock while
# another install holds it.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  if [ -z "${XW_APT_UPDATED:-}" ]; then
    $sudo apt-get update -q >/dev/null
    export XW_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -o DPkg::Lock::Timeout=300 -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Both Wines, 64-bit and 32-bit (wine32 from Debian's i386 architecture, added when missing),
# so that every Wine prefix is made by the Wine that will run it: installing wine32 later
# changes the loader that `wine` starts.
need_wines() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture (for wine32)"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo dpkg --add-architecture i386
    unset XW_APT_UPDATED
  fi
  need_packages wine wine64 wine32:i386
}

# What the Windows trees' reference engine needs to build and to run under Wine: Debian's
# OpenAL headers, the tools that unpack Debian's source packages (libsndfile and its codecs are
# built from them) and, for the OpenAL32.dll test fixture, Wine's Winelib compiler with the
# system's OpenAL of the architecture: need_windows_engine 64|32
need_windows_engine() {
  need_packages libopenal-dev dpkg-dev xz-utils wine64-tools
  if [ "$1" = 32 ]; then
    need_packages gcc-multilib libwine-dev:i386 libopenal1:i386
  else
    need_packages libwine-dev:amd64 libopenal1
  fi
}

# Configures (once) and builds one build tree: xw_build DIR [cmake options...]
xw_build() {
  local dir=$1
  shift
  cmake -S "$XW_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"
    return 1
  }
  cmake --build "$dir" -j "$XW_JOBS"
}

# Names of the GoogleTest cases of one tree's last ctest run that ran (RUN) or were skipped.
xw_cases() {
  tr -d '\r' <"$1/Testing/Temporary/LastTest.log" |
    sed -n "s/^\[ *$2 *\] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/.]*\).*/\1/p" | sort -u
}
xw_case_summary() {
  echo "$1: $(xw_cases "$2" RUN | wc -l) test cases ran, $(xw_cases "$2" SKIPPED | wc -l) of them skipped"
  xw_cases "$2" SKIPPED | sed 's/^/  skipped: /'
}
# Checks that a Windows tree's last run executed the test cases of the Linux run
# ($XW_BUILD/linux), apart from the suites of programs that exist on one system only: on Linux,
# those that put their own OpenAL functions before the library's by symbol interposition and
# the level picture's (cairo); on Windows, the engine without OpenAL32.dll.
#   xw_compare_with_linux LABEL TREE
xw_compare_with_linux() {
  local label=$1 tree=$2 linux=$XW_BUILD/linux
  local linux_only='^(LevelsTest|Bookkeeping|LiveBookkeeping|FailureTest|ProbeTest)[./]'
  local windows_only='^(NoOpenALTest)[./]'
  if [ ! -f "$linux/Testing/Temporary/LastTest.log" ]; then
    xw_case_summary "$label" "$tree"
    echo "no Linux run to compare with (run scripts/test.d/10-linux.sh first)"
    return 0
  fi
  xw_case_summary linux "$linux"
  xw_case_summary "$label" "$tree"
  echo "linux only (symbol interposition, the level picture): $(xw_cases "$linux" RUN | grep -cE "$linux_only") test cases"
  echo "$label only (no OpenAL32.dll): $(xw_cases "$tree" RUN | grep -cE "$windows_only") test cases"
  if ! diff <(xw_cases "$linux" RUN | grep -vE "$linux_only") <(xw_cases "$tree" RUN | grep -vE "$windows_only"); then
    echo "the Linux and the $label runs executed different test cases (< Linux, > $label)"
    return 1
  fi
}

# One Windows stage: builds the tree with a mingw-w64 toolchain file, runs its whole suite
# under Wine (the package tests included) and compares the cases run with the Linux run:
#   xw_windows_stage LABEL TREE TOOLCHAIN-FILE [cmake options...]
xw_windows_stage() {
  local label=$1 tree=$2 toolchain=$3 status=0
  shift 3
  mkdir -p "$tree"
  xw_build "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_TESTS=ON -DXWSOUND2_PACKAGE_TESTS=ON "$@" || return 1
  ctest --test-dir "$tree" --output-on-failure -j "$XW_JOBS" || status=$?
  # Let the Wine server of the tree's prefix finish before the stage ends.
  WINEPREFIX="$tree/wineprefix" wineserver -w 2>/dev/null || true
  [ "$status" -eq 0 ] || return "$status"
  xw_compare_with_linux "$label" "$tree"
}
