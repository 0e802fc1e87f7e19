#!/usr/bin/env bash
# Set-up, build and start the program under Wine against the local stand-in of
# the servers, with a sample game folder. Without a display it runs under Xvfb
# and saves screenshots of the splash and of the main window to out/screenshots/,
# then the tour's pictures of every window to out/screenshots/tour/ (main
# window, settings, manager and update results at 150 % too, in tour/scale150/); non-zero when
# a tour fails. Each run has a Wine prefix, data folder, game folder and
# stand-in of its own (port 80 of a loopback address of its own, or of
# VANDRA_STANDIN_ADDRESS), so two runs, or a run and the tests, never meet;
# the last run to end leaves its screenshots in out/screenshots/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" Vandra screenshot_tour recording_client
. "$here/scripts/wine-env.sh"
. "$here/scripts/run-env.sh"
exe="$here/build/$VANDRA_ARCH/Vandra.exe"
out="$here/out"
mkdir -p "$out"

interactive=
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then interactive=1; fi
pids=()
run=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${vandra_server_pid:-}" ] && [ -s "$run/standin.port.err" ]; then
    echo "run.sh: the stand-in wrote:"
    cat "$run/standin.port.err"
  fi
  vandra_end_run
  vandra_end_display
}
trap cleanup EXIT
# Interrupted, the run stops here instead of going on to the next step.
trap 'exit 130' INT TERM HUP
vandra_begin_run
run=$VANDRA_RUN
shots="$run/screenshots"
mkdir -p "$shots"
vandra_ensure_display

# The data folder lives in the Wine user's documents folder (the run's own).
docs=$("$WINE" winepath -u 'C:\users\'"$(whoami)"'\Documents' 2>/dev/null | tr -d '\r')
ini="$docs/玄枢匣/Vandra.ini"
mkdir -p "$docs/玄枢匣"

# A sample client folder of the formal edition, with one foreign plug-in, where
# a player's would be: C:\Games\JX3 in the prefix is a link to the run's
# game/JX3, so no window shows this machine's folders. Made afresh, so every
# run shows the same.
game="$run/game/JX3/bin/zhcn"
game_windows='C:\Games\JX3\bin\zhcn'
link="$WINEPREFIX/drive_c/Games/JX3"
mkdir -p "$game/interface/bf_foreign" "$(dirname "$link")"
if [ -e "$link" ] && [ ! -L "$link" ]; then
  echo "$link exists and is not a link to the sample game folder" >&2
  exit 1
fi
ln -sfn "$run/game/JX3" "$link"
# The client and its updater are a stand-in that records how it was started
# (beside itself, in <program>.launch); the client lists two packages of its own.
mkdir -p "$run/game/JX3/pak"
for program in JX3Client.exe gameupdater.exe; do
  cp "$here/build/$VANDRA_ARCH/tests/recording_client.exe" "$game/$program"
done
printf '[SO3Client]\r\n0=data.pak\r\n1=ui.pak\r\n' > "$game/package.ini"
printf '[bf_foreign]\r\nname=foreign\r\n' > "$game/interface/bf_foreign/info.ini"
# One character's settings as the game keeps them (userdata\<account>\<region>\
# <server>_<role>.dat, the account's config.dat above), for the upload window.
account="$game/userdata/player01"
mkdir -p "$account/电信一区"
printf '[Chat]\r\nFontSize=14\r\n[Panel]\r\nTargetFrame=1\r\n' > "$account/电信一区/云梦泽_林晚舟.dat"
printf '[Account]\r\nLastRegion=1\r\n' > "$account/config.dat"

# The display scale of the prefix: LogPixels (HKCU\Control Panel\Desktop), which
# every Wine process started afterwards takes as the screen's DPI, and the size
# of its desktop. Usage: set_scale DPI WIDTHxHEIGHT
set_scale() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$2" /f >/dev/null 2>&1
}
# Ends every Wine process of the run's prefix; the next one starts a new desktop.
end_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
delay=0
[ -n "$interactive" ] || delay=4
# The settings the tour changes (the exclusion list, the helper) start as a new
# player's, like the sample folder. The one-click update connects to port 80
# of the plug-in host: the stand-in takes port 80 of an address of the run's own.
[ -z "${VANDRA_STANDIN_ADDRESS:-}" ] || VANDRA_ADDRESSES=$VANDRA_STANDIN_ADDRESS
if ! vandra_serve_on_port80 "$run/standin.port" \
    python3 "$here/tools/standin/standin.py" --bind @ADDRESS@ --port 80 --data "$run/standin-state" \
    --write-settings "$ini" --setting "gamepath_formal=$game_windows\\" --setting nowgametype=1 \
    --setting DoWithUnKnows=2 --setting UnList= --setting AssistantTreasure=0 \
    --list-delay "$delay" --quiet; then
  echo "run.sh: the stand-in did not start (port 80 taken on ${VANDRA_ADDRESSES:-every address tried})" >&2
  exit 1
fi
pids+=("$vandra_server_pid")
echo "run.sh: the stand-in serves http://$vandra_address/ (the run's folder: $run)"

if [ -n "$interactive" ]; then
  "$WINE" "$exe"
  exit 0
fi

# The screenshots go to out/screenshots/ when the run ends, whichever way it
# ends, replacing the last run's; the last line says what was saved.
publish() {
  local count
  count=$(find "$shots" -name '*.png' | wc -l)
  exec {published}>"$out/screenshots.lock"
  flock "$published"
  rm -rf "$out/screenshots.old"
  if [ -e "$out/screenshots" ]; then mv "$out/screenshots" "$out/screenshots.old"; fi
  mv "$shots" "$out/screenshots"
  rm -rf "$out/screenshots.old"
  exec {published}>&-
  echo "run.sh: saved $count screenshots in $out/screenshots/"
}
trap 'status=$?; publish; cleanup; exit $status' EXIT

"$WINE" "$exe" &
program=$!
pids+=("$program")
sleep 3
import -window root "$shots/splash.png"
sleep "${VANDRA_SHOT_DELAY:-8}"
import -window root "$shots/main.png"
echo "screenshot: $out/screenshots/splash.png"
echo "screenshot: $out/screenshots/main.png"
if [ -n "${VANDRA_KEEP_RUNNING:-}" ]; then wait "$program"; exit 0; fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# The tour opens every dialog over the main window and saves each one into
# the given folder of the screenshots; a tour that fails or takes longer than
# VANDRA_TOUR_SECONDS (default 600) fails the run. Its lines are UTF-8.
# Usage: tour FOLDER [--scaled]
failed=()
tour() {
  mkdir -p "$shots/$1"
  local status=0
  timeout "${VANDRA_TOUR_SECONDS:-600}" "$WINE" "$here/build/$VANDRA_ARCH/screenshot_tour.exe" \
    "$("$WINE" winepath -w "$shots/$1" 2>/dev/null | tr -d '\r')" "${@:2}" \
    | tr -d '\r' | sed "s|^saved |screenshot: $out/screenshots/$1/|" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "run.sh: the tour into screenshots/$1 failed (exit status $status)" >&2
    failed+=("$1")
  fi
}

# First the main window, settings and manager at 150 %, in the state the tour
# at 100 % starts from, on a screen and a desktop half as large again (Wine
# copies nothing of a window that reaches past the screen's edge).
end_wine
vandra_end_display
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1536x1152x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
VANDRA_XVFB_PID=$!  # vandra_end_display ends it
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
[ -s "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$number")"
rm -f "$number"
set_scale 144 1536x1152
end_wine
tour tour/scale150 --scaled
set_scale 96 1024x768
end_wine
vandra_end_display
vandra_ensure_display

tour tour
[ ${#failed[@]} -eq 0 ]
