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
