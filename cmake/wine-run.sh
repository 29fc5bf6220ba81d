#!/bin/sh
# Runs one Windows program under Wine for ctest: wine-run.sh PREFIX PROGRAM [ARGS...]. Wine is
# kept quiet and inside PREFIX, which is made once (serialised, so parallel tests do not race)
# for the architecture WINEARCH names, when it names one.
set -e
prefix=$1
shift
mkdir -p "$prefix/home"
# Wine's own files and those it makes for a desktop (user folders, menus) stay in the
# prefix; console test programs want no Mono or Gecko installers and no menu entries.
export WINEPREFIX="$prefix" HOME="$prefix/home" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
# The ready mark names what the prefix was made for and by: the architecture, Wine's version
# and the loaders installed (a prefix made before the other architecture's Wine came may not
# start with the loader chosen now). A prefix that does not start is made anew, once.
made_by="${WINEARCH:-} $(wine --version 2>/dev/null) $(ls /usr/lib/wine/wine /usr/lib/wine/wine64 2>/dev/null | tr '\n' ' ')"
if [ "$(cat "$prefix/.ready" 2>/dev/null)" != "$made_by" ]; then
    (
        flock 9
        if [ "$(cat "$prefix/.ready" 2>/dev/null)" != "$made_by" ]; then
            rm -f "$prefix/.ready"
            if ! wine wineboot --init >"$prefix/wineboot.log" 2>&1; then
                wineserver -k 2>/dev/null || true
                find "$prefix" -mindepth 1 -maxdepth 1 ! -name .lock ! -name wineboot.log -exec rm -rf {} +
                mkdir -p "$prefix/home"
                if ! wine wineboot --init >"$prefix/wineboot.log" 2>&1; then
                    cat "$prefix/wineboot.log" >&2
                    exit 1
                fi
            fi
            wineserver -w
            echo "$made_by" >"$prefix/.ready"
        fi
    ) 9>"$prefix/.lock"
fi
exec wine "$@"
