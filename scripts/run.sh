#!/usr/bin/env bash
# Set-up, build and start the program under Wine against the local stand-in of
# the servers (on port 80 of 127.0.0.1), with a sample game folder. Without a
# display it runs under Xvfb and saves screenshots of the splash and of the main
# window to out/screenshots/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" Vandra screenshot_tour recording_client
. "$here/scripts/wine-env.sh"
exe="$here/build/$VANDRA_ARCH/Vandra.exe"
out="$here/out"
mkdir -p "$out/screenshots"

interactive=
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then interactive=1; fi
vandra_ensure_display

# The data folder lives in the Wine user's documents folder.
docs=$("$WINE" winepath -u 'C:\users\'"$(whoami)"'\Documents' 2>/dev/null | tr -d '\r')
ini="$docs/玄枢匣/Vandra.ini"
mkdir -p "$docs/玄枢匣"

# A sample client folder of the formal edition, with one foreign plug-in.
game="$out/game/JX3/bin/zhcn"
mkdir -p "$game/interface/bf_foreign"
# The client and its updater are a stand-in that records how it was started
# (beside itself, in <program>.launch); the client lists two packages of its own.
mkdir -p "$out/game/JX3/pak"
for program in JX3Client.exe gameupdater.exe; do
  cp "$here/build/$VANDRA_ARCH/tests/recording_client.exe" "$game/$program"
done
[ -f "$game/package.ini" ] || printf '[SO3Client]\r\n0=data.pak\r\n1=ui.pak\r\n' > "$game/package.ini"
printf '[bf_foreign]\r\nname=foreign\r\n' > "$game/interface/bf_foreign/info.ini"
game_windows=$("$WINE" winepath -w "$game" 2>/dev/null | tr -d '\r')

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  vandra_end_display
}
trap cleanup EXIT
delay=0
[ -n "$interactive" ] || delay=4
python3 "$here/tools/standin/standin.py" --bind 127.0.0.1 --port 80 --data "$out/standin-state" \
  --write-settings "$ini" --setting "gamepath_formal=$game_windows\\" --setting nowgametype=1 \
  --setting DoWithUnKnows=2 --list-delay "$delay" --quiet > "$out/standin.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/standin.port" ] && break; sleep 0.1; done
[ -s "$out/standin.port" ] || { echo "the stand-in did not start (is port 80 of 127.0.0.1 free?)" >&2; exit 1; }

if [ -n "$interactive" ]; then
  "$WINE" "$exe"
  exit 0
fi

"$WINE" "$exe" &
pids+=($!)
sleep 3
import -window root "$out/screenshots/splash.png"
sleep "${VANDRA_SHOT_DELAY:-8}"
import -window root "$out/screenshots/main.png"
echo "screenshots: $out/screenshots/splash.png $out/screenshots/main.png"
if [ -n "${VANDRA_KEEP_RUNNING:-}" ]; then wait "${pids[1]}"; exit 0; fi
kill "${pids[1]}" 2>/dev/null || true
wait "${pids[1]}" 2>/dev/null || true

# The tour opens every dialog over the main window and saves each one.
mkdir -p "$out/screenshots/tour"
"$WINE" "$here/build/$VANDRA_ARCH/screenshot_tour.exe" "$("$WINE" winepath -w "$out/screenshots/tour" 2>/dev/null | tr -d '\r')" \
  | tr -d '\r' | sed "s|^saved |screenshot: $out/screenshots/tour/|" || true
wineserver -k 2>/dev/null || true
