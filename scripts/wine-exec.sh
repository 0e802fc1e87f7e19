#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (CTest's emulator).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
vandra_ensure_display
exec "$WINE" "$@"
