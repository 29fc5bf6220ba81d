#!/bin/sh
# Runs one Windows program under Wine for ctest: wine-run.sh PREFIX PROGRAM [ARGS...]. Wine is
# kept quiet and inside PREFIX, which is made once (serialised, so parallel tests do not race)
# for the architecture WINEARCH names, when it names one. The prefix is marked ready only once
# Wine has started in it and run a program there; a prefix that is not marked (a start that
# failed or was cut short), or that was made for another Wine, is made again from nothing.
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
# start with the loader chosen now).
made_by="${WINEARCH:-} $(wine --version 2>/dev/null) $(ls /usr/lib/wine/wine /usr/lib/wine/wine64 2>/dev/null | tr '\n' ' ')"
if [ "$(cat "$prefix/.ready" 2>/dev/null)" != "$made_by" ]; then
    (
        flock 9
        if [ "$(cat "$prefix/.ready" 2>/dev/null)" != "$made_by" ]; then
            # Whatever an earlier start left behind goes; the lock stays, as it is held.
            wineserver -k 2>/dev/null || true
            find "$prefix" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
            mkdir -p "$prefix/home"
            if ! wine wineboot --init >"$prefix/wineboot.log" 2>&1 ||
                ! wineserver -w >>"$prefix/wineboot.log" 2>&1 ||
                [ "$(wine cmd.exe /c echo wine-prefix-ready 2>>"$prefix/wineboot.log" | tr -d '\r')" != wine-prefix-ready ]; then
                echo "wine-run.sh: Wine does not start in $prefix:" >&2
                cat "$prefix/wineboot.log" >&2
                exit 1
            fi
            echo "$made_by" >"$prefix/.ready"
        fi
    ) 9>"$prefix/.lock"
fi
exec wine "$@"
