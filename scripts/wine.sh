#!/usr/bin/env bash
# Usage: scripts/wine.sh PROGRAM.exe [ARG ...]
# Runs a Windows program under Wine in a prefix made for this run alone, in a
# temporary folder that goes when the run ends: nothing from an earlier run or
# from a user's own Wine set-up can change what the program meets. Needs no
# display. Exits with the program's status; QUENDRIX_WINE_TIMEOUT (seconds,
# 600 by default) bounds the program's run.
set -euo pipefail

(($#)) || { echo "usage: $0 PROGRAM.exe [ARG ...]" >&2; exit 2; }
command -v wine >/dev/null || { echo "wine: not installed; scripts/deps.sh windows installs it" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quendrix-wine.XXXXXX")
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# Without Mono and Gecko, whose install prompts want a display; nothing here
# needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

end_of_prefix() {
  wineserver -k >/dev/null 2>&1 || true  # this prefix's server and whatever it still runs
  rm -rf "$prefix"
}
trap end_of_prefix EXIT

start=$(date +%s%N)
if ! wine wineboot -i >"$prefix/wineboot.log" 2>&1; then
  cat "$prefix/wineboot.log" >&2
  echo "wine: could not make a prefix in $prefix" >&2
  exit 1
fi
echo "wine: fresh prefix ready in $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2

timeout --kill-after=10 "${QUENDRIX_WINE_TIMEOUT:-600}" wine "$@"
