#!/usr/bin/env bash
# Set-up, build and start the program under Wine. Without a display it runs
# under Xvfb and a screenshot is saved to out/screenshots/main.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" Vandra
. "$here/scripts/wine-env.sh"
exe="$here/build/$VANDRA_ARCH/Vandra.exe"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$WINE" "$exe"
fi

vandra_ensure_display
mkdir -p "$here/out/screenshots"
"$WINE" "$exe" &
pid=$!
sleep "${VANDRA_SHOT_DELAY:-10}"
import -window root "$here/out/screenshots/main.png"
echo "screenshot: $here/out/screenshots/main.png"
if [ -n "${VANDRA_KEEP_RUNNING:-}" ]; then wait "$pid"; else kill "$pid" 2>/dev/null || true; wineserver -k || true; fi
