#!/usr/bin/env bash
# "Vandra.exe /update" end to end under Wine, against the stand-in, with a
# prefix, data folder, game folder and port 80 of the run's own. Checked:
#   a bad edition and an edition without a game folder: 2, and the report says why;
#   a first run fetches everything and a second finds the folder current: 0,
#     with nothing on screen (the hidden main window seen, no window shown) and
#     the unknown plug-in kept although the policy would ask;
#   a file that cannot be written (a folder in its place): 1, the file named;
#   the same asked of a running instance: handed over, and its code comes back
#     (1, then 0 once the obstacle is gone); the running instance goes on and
#     does not launch the game after those runs, though the settings ask it to.
# Usage: unattended-update.sh DRIVER.exe EXIT_REQUEST.exe CLIENT.exe VANDRA.exe VERSION
#   CLIENT.exe stands in for the game client and records a launch.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
driver=$1 exit_request=$2 client=$3 program=$4 version=$5

. "$here/scripts/wine-env.sh"
. "$here/scripts/run-env.sh"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  vandra_end_run
  vandra_end_display
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
vandra_begin_run
run=$VANDRA_RUN
vandra_ensure_display || exit 1
wineserver -p 2>/dev/null || true
"$WINE" cmd /c exit >/dev/null 2>&1 || true
# The copy holds what the test programs registered, a test program's own path
# as the program's installation among them: the program, started, would copy
# itself over that file.
"$WINE" reg delete 'HKCU\Software\Dravik\Vandra' /v installPath /f >/dev/null 2>&1 || true

docs=$("$WINE" winepath -u 'C:\users\'"$(whoami)"'\Documents' 2>/dev/null | tr -d '\r')
data="$docs/玄枢匣"
mkdir -p "$data"
report="$data/UpdateResult.txt"
game="$run/game/JX3/bin/zhcn"
mkdir -p "$game/interface/bf_foreign"
cp "$client" "$game/JX3Client.exe"
printf '[bf_foreign]\r\nname=foreign\r\n' > "$game/interface/bf_foreign/info.ini"
game_windows=$(printf 'Z:%s' "$game" | tr / '\\')
if ! vandra_serve_on_port80 "$run/standin.port" \
    python3 "$here/tools/standin/standin.py" --bind @ADDRESS@ --port 80 --data "$run/standin-state" \
    --client-version "$version" --write-settings "$data/Vandra.ini" --setting "gamepath_formal=$game_windows\\" \
    --setting nowgametype=1 --setting DoWithUnKnows=0 --setting UnList= --setting ifUpDataOnStart=false --setting ifAutorunGame=true --quiet; then
  echo "unattended-update: FAILED: the stand-in did not start"
  exit 1
fi
pids+=("$vandra_server_pid")

failures=0
fail() {
  echo "unattended-update: FAILED: $*"
  failures=$((failures + 1))
}
report_text() { iconv -f gbk -t utf-8 "$report" 2>/dev/null | tr -d '\r'; }
# Runs the program with the arguments; checks its exit code and a line of its report.
expect_run() {  # what, expected code, expected report text, arguments...
  local what=$1 code=$2 text=$3 status=0
  shift 3
  rm -f "$report"
  timeout 300 "$WINE" "$program" "$@" >/dev/null 2>>"$run/wine.err" || status=$?
  if [ "$status" = "$code" ]; then echo "unattended-update: $what: exit code $status"; else fail "$what: exit code $status, expected $code"; fi
  if ! report_text | grep -qF -- "$text"; then
    fail "$what: the report lacks \"$text\":"
    report_text
  fi
}

expect_run "an edition that is none" 2 "游戏版本应为0、1或2：/edition:3" /update /edition:3
expect_run "an edition without a game folder" 2 "没有找到游戏目录" /update /edition:2

# The first run, watched from outside.
"$WINE" "$driver" watch-windows 120000 > "$run/windows.raw" 2>>"$run/wine.err" &
watcher=$!
pids+=("$watcher")
sleep 1
expect_run "a first run" 0 "结果：下载更新完成！" /update
wait "$watcher"
tr -d '\r' < "$run/windows.raw" > "$run/windows"
grep -qx 'main-window-seen: yes' "$run/windows" || fail "the watcher never saw the run's main window"
if grep -aq "^visible:" "$run/windows"; then fail "windows were shown:"; grep -a "^visible:" "$run/windows" | iconv -f gbk -t utf-8 -c; fi
[ -f "$game/interface/Miren_RaidGrid/info.ini" ] || fail "the first run fetched no plug-in"
[ -d "$game/interface/bf_foreign" ] || fail "the unknown plug-in was moved"
expect_run "a current folder" 0 "结果：没有需要更新的插件！" /update /edition:1

# A file that cannot be written: a folder where it goes.
rm -rf "$game/interface/Miren_RaidGrid"
mkdir -p "$game/interface/Miren_RaidGrid/RaidGrid.lua"
expect_run "a file that cannot be written" 1 "Miren_RaidGrid\\RaidGrid.lua（" /update

# The same, asked of a running instance.
"$WINE" "$program" >/dev/null 2>>"$run/wine.err" &
running=$!
pids+=("$running")
if timeout 120 "$WINE" "$driver" wait-main 90000 >/dev/null 2>>"$run/wine.err"; then
  sleep 2  # the start-up's last steps, after the window shows
  # Handed over, not run beside: no second main window comes up.
  "$WINE" "$driver" watch-windows 300000 > "$run/handover.raw" 2>>"$run/wine.err" &
  watcher=$!
  sleep 1
  expect_run "handed over, a file failing" 1 "Miren_RaidGrid\\RaidGrid.lua（" /update
  sleep 1
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  processes=$(tr -d '\r' < "$run/handover.raw" | grep -c '^main-window-process:')
  [ "$processes" = 1 ] || fail "main windows of $processes processes during the hand-over, expected the running one's"
  rmdir "$game/interface/Miren_RaidGrid/RaidGrid.lua"
  expect_run "handed over, all current" 0 "结果：下载更新完成！" /update /edition:1
  kill -0 "$running" 2>/dev/null || fail "the running instance ended"
  [ ! -e "$game/JX3Client.exe.launch" ] || fail "the game was launched after a run asked for without the player"
else
  fail "the running instance showed no main window"
fi
# Ended as a user's second start ends it; killed if it will not go.
timeout 30 "$WINE" "$exit_request" >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
kill "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true

if [ "$failures" -eq 0 ]; then echo "unattended-update: passed"; else echo "unattended-update: $failures failure(s)"; fi
[ "$failures" -eq 0 ]
