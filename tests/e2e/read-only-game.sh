#!/usr/bin/env bash
# "Cannot write" end to end. Wine as root writes wherever file permissions say
# no, but not below a read-only bind mount: in a private mount namespace the
# game folder is mounted read-only and the test program's ReadOnlyGameFolder
# check runs against it, under a wineserver of its own (a server started
# outside the namespace would open the files for it, in the writable tree).
# Checked here: the check passes, every file in the game folder is as it was
# (no probe file, backup, isolated plug-in or price data left), and the
# program's /grant-folder switch opens the folder its settings chose and
# refuses the read-only one, which nothing chose.
# Usage: read-only-game.sh UI_TESTS.exe VANDRA.exe
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
ui_tests=$1 program=$2

if [ "${1:-}" != --inside ]; then
  . "$here/scripts/wine-env.sh"
  work=$(mktemp -d "${TMPDIR:-/tmp}/vandra-read-only.XXXXXX")
  cleanup() {
    vandra_end_display
    if [ -n "${VANDRA_E2E_KEEP:-}" ]; then echo "read-only-game: kept $work"; else rm -rf "$work"; fi
  }
  trap cleanup EXIT
  trap 'exit 1' INT TERM HUP
  [ -d "$WINEPREFIX/drive_c" ] || { echo "read-only-game: no prefix at $WINEPREFIX"; exit 1; }
  # A prefix of the run's own: the system's files linked, the registry and
  # the users' folders copied, so that its server never meets another's.
  mkdir -p "$work/prefix/drive_c"
  for entry in "$WINEPREFIX"/* "$WINEPREFIX"/.update-timestamp; do
    [ -e "$entry" ] || continue
    [ "$(basename "$entry")" = drive_c ] || cp -a "$entry" "$work/prefix/"
  done
  for entry in "$WINEPREFIX"/drive_c/*; do
    if [ "$(basename "$entry")" = windows ]; then cp -al "$entry" "$work/prefix/drive_c/"; else cp -a "$entry" "$work/prefix/drive_c/"; fi
  done
  # Documents folders of its own too (a prefix links them to the home folder),
  # holding settings that choose one writable client folder.
  chosen="$work/chosen/JX3/bin/zhcn"
  mkdir -p "$chosen"
  printf 'MZ' > "$chosen/JX3Client.exe"
  for docs in "$work"/prefix/drive_c/users/*/Documents; do
    [ -L "$docs" ] && rm "$docs"
    mkdir -p "$docs/玄枢匣"
    printf '[Setting]\r\ngamepath_formal=Z:%s\\\r\n' "$(printf '%s' "$chosen" | tr / '\\')" |
      iconv -f utf-8 -t gbk > "$docs/玄枢匣/Vandra.ini"
  done
  # A client installation as the game's installer leaves it, with a plug-in,
  # the auction plug-in's data, the package list and an earlier update's backup.
  game="$work/game/JX3"
  client="$game/bin/zhcn"
  mkdir -p "$client/interface/A" "$client/interface/Vuri_AuctionTip/Data" "$client/interfaceBackup/20261217-120000/A" \
    "$game/pak"
  # The earlier update kept the plug-in's older descriptor: a run with something to restore.
  printf '[A]\r\nname=A\r\nversion=0.9\r\n' > "$client/interfaceBackup/20261217-120000/A/info.ini"
  printf 'MZ' > "$client/JX3Client.exe"
  printf '[A]\r\nname=A\r\nversion=1\r\n' > "$client/interface/A/info.ini"
  printf 'old' > "$client/interface/Vuri_AuctionTip/Data/price.dat"
  printf '[SO3Client]\r\n0=a.pak\r\n' > "$client/package.ini"
  listing() { (cd "$work/game" && find . -printf '%p %y %s %T@\n' | sort); }
  listing > "$work/before"
  vandra_ensure_display || exit 1
  status=0
  if [ "$(id -u)" = 0 ]; then unshare=(unshare --mount --propagation private)
  else unshare=(unshare --user --map-root-user --mount --propagation private); fi
  WINEPREFIX="$work/prefix" "${unshare[@]}" bash "$0" --inside "$ui_tests" "$program" "$work" || status=$?
  listing > "$work/after"
  if ! diff -u "$work/before" "$work/after"; then
    echo "read-only-game: FAILED: the game folder changed"
    status=1
  fi
  [ "$status" -eq 0 ] && echo "read-only-game: passed"
  exit "$status"
fi

# Inside the namespace.
shift
ui_tests=$1 program=$2 work=$3
. "$here/scripts/wine-env.sh"
mount --bind "$work/game" "$work/game" && mount -o remount,bind,ro "$work/game" ||
  { echo "read-only-game: FAILED: no read-only bind mount"; exit 1; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
client=$(winpath "$work/game/JX3/bin/zhcn/")
status=0
"$WINE" cmd /c exit >/dev/null 2>&1 || true
VANDRA_READONLY_GAME="$client" timeout 120 "$WINE" "$ui_tests" --gtest_filter='ReadOnlyGameFolder.*' \
  >"$work/check.raw" 2>"$work/wine.err" || status=$?
tr -d '\r' <"$work/check.raw" | iconv -f gbk -t utf-8 -c | grep -E '^read-only-game:|Failure|Expected|Which is|Skipped|PASSED|FAILED' |
  sed 's/^/  /'
grep -q '^\[  PASSED  \] 1 test' "$work/check.raw" || { echo "read-only-game: FAILED: the check did not pass"; status=1; }
# The program's own switch: the folder the settings chose is opened, the
# read-only one, which nothing chose, is refused.
grant() {  # what, folder, expected status
  timeout 60 "$WINE" "$program" /grant-folder "$2" >/dev/null 2>&1
  local got=$?
  if [ "$got" -eq "$3" ]; then echo "read-only-game: /grant-folder $1: $got"
  else echo "read-only-game: FAILED: /grant-folder $1 gave $got, expected $3"; status=1; fi
}
grant "the chosen folder" "$(winpath "$work/chosen/JX3/bin/zhcn")" 0
grant "its installation" "$(winpath "$work/chosen/JX3")" 0
grant "the folder nobody chose" "$client" 2
"${WINESERVER:-wineserver}" -k 2>/dev/null || true
exit "$status"
