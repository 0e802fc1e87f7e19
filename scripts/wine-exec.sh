#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (CTest's emulator).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
vandra_ensure_display
status=0
"$WINE" "$@" || status=$?
vandra_end_display
exit "$status"
