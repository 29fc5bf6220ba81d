#!/bin/sh
# The Wine runner's prefix, on stand-ins for wine and wineserver: a start that fails, or that
# claims success and leaves a prefix in which nothing runs, marks nothing ready and is made
# again from nothing on the next run; a ready prefix is not started again.
set -eu
runner=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
# The stand-in Wine: FAKE_BOOT (in a file, so each run can change it) says how wineboot
# goes: "fail" exits 1, "hollow" exits 0 and makes nothing, "ok" makes the prefix.
cat >"$scratch/bin/wine" <<'WINE'
#!/bin/sh
mode=$(cat "$FAKE_DIR/boot")
case "$1" in
--version)
    echo wine-stand-in ;;
wineboot)
    echo boot >>"$FAKE_DIR/boots"
    [ "$mode" = fail ] && { echo "wineboot: could not start" >&2; exit 1; }
    [ "$mode" = ok ] && { mkdir -p "$WINEPREFIX/drive_c"; touch "$WINEPREFIX/system.reg"; }
    exit 0 ;;
cmd.exe)
    [ -f "$WINEPREFIX/system.reg" ] || exit 1
    printf '%s\r\n' "$4" ;;
*)
    [ -f "$WINEPREFIX/system.reg" ] || exit 1
    echo "ran $*" ;;
esac
WINE
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/wineserver"
chmod +x "$scratch/bin/wine" "$scratch/bin/wineserver"
export PATH="$scratch/bin:$PATH" FAKE_DIR="$scratch"
prefix=$scratch/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { sh "$runner" "$prefix" program.exe arg >"$scratch/out" 2>"$scratch/err"; }

for mode in fail hollow; do
    echo "$mode" >"$scratch/boot"
    if run; then fail "a $mode start let the program run"; fi
    [ -f "$prefix/.ready" ] && fail "a $mode start marked the prefix ready"
    grep -q "Wine does not start" "$scratch/err" || fail "a $mode start says nothing: $(cat "$scratch/err")"
    mkdir -p "$prefix/drive_c" && touch "$prefix/drive_c/left-behind"
done
echo ok >"$scratch/boot"
run || fail "a good start does not run the program: $(cat "$scratch/err")"
grep -q "ran program.exe arg" "$scratch/out" || fail "the program's output is missing"
[ -f "$prefix/.ready" ] || fail "a good start is not marked ready"
[ -e "$prefix/drive_c/left-behind" ] && fail "the failed start's files stayed"
boots=$(wc -l <"$scratch/boots")
run || fail "a ready prefix does not run the program"
[ "$(wc -l <"$scratch/boots")" -eq "$boots" ] || fail "a ready prefix was started again"
[ "$failures" -eq 0 ] && echo "wine runner test: passed"
exit "$failures"
