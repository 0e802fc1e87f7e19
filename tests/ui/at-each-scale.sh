#!/usr/bin/env bash
# Runs the display-scale tests of the given test programs again at 120, 144
# and 192 DPI (125, 150 and 200 %): the prefix's LogPixels, which every Wine
# process started afterwards takes as the screen's DPI. The value the prefix
# had is put back however the run ends. CTest holds the window lock meanwhile,
# so no other test with windows starts at a changed scale.
# Usage: at-each-scale.sh PROGRAM.exe...
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/wine-env.sh"
vandra_ensure_display
key='HKCU\Control Panel\Desktop'
before=$("$WINE" reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" {print $3}' || true)
restore() {
  if [ -n "$before" ]; then
    "$WINE" reg add "$key" /v LogPixels /t REG_DWORD /d $((before)) /f >/dev/null 2>&1 || true
  else
    "$WINE" reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
  fi
  vandra_end_display
}
trap restore EXIT
failed=0
for dpi in 120 144 192; do
  "$WINE" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  for program in "$@"; do
    echo "== $(basename "$program") at $dpi DPI"
    "$WINE" "$program" --gtest_filter='*Scale*' --gtest_brief=1 || failed=1
  done
done
exit "$failed"
