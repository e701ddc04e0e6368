#!/usr/bin/env bash
# Runs the Win32 smoke program under wine64 in a scratch prefix, with quenlo.exe beside it and the
# golden release folder named, and reads its result file.
# Wine's output goes to files, never a pipe (its services would hold the pipe open).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/test-programs.sh"
require_test_programs wine wineboot wineserver
exe=$1
scratch=$2
helper=$3
golden=$4
rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
wineboot -i >"$scratch/boot.log" 2>&1
wineserver -w
cp "$exe" "$scratch/smoke.exe"
cp "$helper" "$scratch/quenlo.exe"
result="$scratch/result.txt"
wine "$scratch/smoke.exe" "Z:${result//\//\\}" "Z:${golden//\//\\}" >"$scratch/run.log" 2>&1
wineserver -w
if [ "$(cat "$result" 2>/dev/null)" = "ok" ]; then
  echo "win32 smoke: ok"
  [ -f "$result.notes" ] && sed 's/^/note: /' "$result.notes"
  exit 0
fi
echo "win32 smoke failed: $(cat "$result" 2>/dev/null || echo 'no result file')"
tail -20 "$scratch/run.log"
exit 1
