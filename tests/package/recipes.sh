# The guide's build recipes, for the tests that run them. Sourced, not run.
# recipe GUIDE NAME: prints the block that follows "<!-- recipe: NAME -->" in the guide.
recipe() {
  awk -v want="<!-- recipe: $2 -->" '
    $0 == want { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$1"
}

# run_recipe GUIDE NAME DIR: builds DIR/host from DIR/host.c with the recipe NAME, as a host
# developer would: a CMake recipe completes a project that adds the executable "host", a shell
# recipe runs in DIR. The log is DIR/log; a CMake warning that a directory "may hide" a
# library (an ambiguous run path) fails it too.
run_recipe() {
  local text dir=$3
  text=$(recipe "$1" "$2")
  [ -n "$text" ] || { echo "the guide has no recipe $2" >&2; return 1; }
  case $2 in
  cmake-*)
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(host LANGUAGES C)\nadd_executable(host host.c)\n%s\n' \
      "$text" >"$dir/CMakeLists.txt"
    { cmake -S "$dir" -B "$dir/build" -G Ninja && cmake --build "$dir/build"; } >"$dir/log" 2>&1 &&
      cp "$dir/build/host" "$dir/host" || { cat "$dir/log" >&2; return 1; }
    ! grep -q 'may be hidden' "$dir/log" || { cat "$dir/log" >&2; return 1; }
    ;;
  *)
    (cd "$dir" && bash -euo pipefail -c "$text") >"$dir/log" 2>&1 || { cat "$dir/log" >&2; return 1; }
    ;;
  esac
}

# copy_source SOURCE DEST: copies the source tree (its files under version control and new
# ones, no build trees) into DEST, for a recipe that runs at the root of a tree of its own.
copy_source() {
  mkdir -p "$2"
  if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      xargs -0 cp --parents -t "$2")
  else
    tar -C "$1" --exclude=./build --exclude='./build-*' -cf - . | tar -C "$2" -xf -
  fi
}
