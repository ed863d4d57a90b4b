#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix folder given first, made on first use. No display,
# no Mono or Gecko (the programs run here are console programs), no menu entries in the home, and
# no debugger for the copies that crash on purpose.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || { echo "cannot make the wine prefix $prefix" >&2; exit 1; }
fi
exec wine "$@"
