#!/bin/sh
# Runs one Windows program under Wine for ctest: wine-run.sh PREFIX PROGRAM [ARGS...]. Wine is
# kept quiet and inside PREFIX, which is made once (serialised, so parallel tests do not race).
set -e
prefix=$1
shift
mkdir -p "$prefix/home"
# Wine's own files and those it makes for a desktop (user folders, menus) stay in the
# prefix; console test programs want no Mono or Gecko installers and no menu entries.
export WINEPREFIX="$prefix" HOME="$prefix/home" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
if [ ! -f "$prefix/.ready" ]; then
    (
        flock 9
        if [ ! -f "$prefix/.ready" ]; then
            if ! wine wineboot --init >"$prefix/wineboot.log" 2>&1; then
                cat "$prefix/wineboot.log" >&2
                exit 1
            fi
            wineserver -w
            touch "$prefix/.ready"
        fi
    ) 9>"$prefix/.lock"
fi
exec wine "$@"
