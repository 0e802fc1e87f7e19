#!/usr/bin/env bash
# The self-update end to end under Wine, as a user meets it. Version N runs
# from a program folder of its own (with a blank in its path) against the
# stand-in, which announces N+1 and serves one file; the driver answers the
# question with Yes and the upgrade window's button.
#   accepted: N+1 signed by the pinned test publisher. The program that comes
#             back up (started by the upgrade script) is N+1: its file, its
#             version resource and its title; no temporary file or script left.
#   rejected: N-1 signed by that publisher but announced as N+1, N+1 signed by
#             another publisher under the same trusted root, and the signed N+1
#             cut to half. The window reports the failed check, the program file
#             stays N byte for byte, no temporary file is left, and N goes on to
#             its main window reporting N.
# Every run also holds the running program's reported version against its
# file's version resource. The test root is trusted in the prefix only while
# this runs; the settings file, the registered installation and every process
# started here are put back or ended whatever happens.
# VANDRA_E2E_SCREENSHOT=FILE.png keeps a picture of the upgrade window that
# accepts the update.
# Usage: self-update.sh CERTIFICATES DRIVER EXIT_REQUEST OLDER.exe CURRENT.exe NEWER.exe
#                       OLDER_VERSION CURRENT_VERSION NEWER_VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
certificates=$1 driver=$2 exit_request=$3
older=$4 current=$5 newer=$6
older_version=$7 current_version=$8 newer_version=$9

. "$here/scripts/wine-env.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vandra-self-update.XXXXXX")
program_dir="$work/program folder"
logs="$work/logs"
mkdir -p "$program_dir" "$work/served" "$work/saved" "$logs"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# The driver's lines go to a file, never a pipe: a Wine service started by the
# first process of a session would hold a pipe open.
drive() {
  local out=$1 status=0
  shift
  timeout 300 "$WINE" "$driver" "$@" >"$out.raw" 2>>"$logs/wine.err" || status=$?
  tr -d '\r' <"$out.raw" >"$out"
  return $status
}
value() { sed -n "s/^$1: //p" "$2" | head -n 1; }

failures=0
fail() {
  echo "self-update: FAILED: $*"
  failures=$((failures + 1))
}
expect() {  # what, actual, expected
  if [ "$2" = "$3" ]; then echo "self-update: $1: $2"; else fail "$1 is \"$2\", expected \"$3\""; fi
}
# Polls a condition, a tenth of a second at a time, for at most $1 seconds.
within() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
absent() { [ ! -e "$1" ]; }

program='' standin='' answering=''
data='' had_data=''
cleanup() {
  if [ -n "$answering" ]; then kill "$answering" 2>/dev/null; wait "$answering" 2>/dev/null; fi
  if [ -n "$program" ] && ! gone "$program"; then kill "$program" 2>/dev/null; within 10 gone "$program"; fi
  # Whatever the upgrade script started from the program folder.
  drive "$logs/end" end-programs "$(winpath "$program_dir")"
  if [ -n "$standin" ]; then kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null; fi
  drive "$logs/untrust" untrust-root "$(winpath "$certificates/root.der")" || echo "self-update: the test root could not be removed"
  drive "$logs/restore" restore-install "$(winpath "$work/saved/install-path")"
  if [ -n "$data" ]; then
    if [ -n "$had_data" ]; then
      for f in Vandra.ini ServerDat.dll; do
        if [ -e "$work/saved/$f" ]; then cp -p "$work/saved/$f" "$data/$f"; else rm -f "$data/$f"; fi
      done
    else
      rm -rf "$data"
    fi
  fi
  vandra_end_display
  if [ -n "${VANDRA_E2E_KEEP:-}" ]; then echo "self-update: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
vandra_ensure_display || exit 1
"$WINE" cmd /c exit >/dev/null 2>&1 || true

# The files the stand-in serves, signed now with the test identities.
sign() {
  osslsigncode sign -certs "$certificates/$1.chain.pem" -key "$certificates/$1.key" -h sha256 -n Vandra \
    -in "$2" -out "$3" >/dev/null
}
signed_newer="$work/newer-signed.exe"
sign publisher "$newer" "$signed_newer" || { fail "signing $newer"; exit 1; }
sign publisher "$older" "$work/older-signed.exe" || { fail "signing $older"; exit 1; }
sign other "$newer" "$work/newer-other-publisher.exe" || { fail "signing $newer"; exit 1; }
head -c $(($(stat -c %s "$signed_newer") / 2)) "$signed_newer" > "$work/newer-truncated.exe"
# The builds are the versions they are meant to be.
for build in "older|$older|$older_version" "current|$current|$current_version" "newer|$newer|$newer_version"; do
  IFS='|' read -r role file version <<<"$build"
  drive "$logs/$role.version" file-version "$(winpath "$file")"
  expect "version resource of the $role build" "$(value file-version "$logs/$role.version")" "$version"
done
serve() { cp "$1" "$work/served/next.exe" && mv -f "$work/served/next.exe" "$work/served/Vandra.exe"; }
serve "$signed_newer"

drive "$logs/trust" trust-root "$(winpath "$certificates/root.der")" || { fail "trusting the test root"; exit 1; }
drive "$logs/forget" forget-install "$(winpath "$work/saved/install-path")"

# The settings file of the prefix's user, kept and restored; the program starts
# from a file of the stand-in's settings alone. A sample game folder of the
# formal edition spares it the question for one.
docs=$("$WINE" winepath -u 'C:\users\'"$(whoami)"'\Documents' 2>/dev/null | tr -d '\r')
[ -n "$docs" ] || { fail "no documents folder in the prefix"; exit 1; }
data="$docs/玄枢匣"
if [ -d "$data" ]; then
  had_data=1
  for f in Vandra.ini ServerDat.dll; do [ ! -e "$data/$f" ] || cp -p "$data/$f" "$work/saved/$f"; done
  rm -f "$data/Vandra.ini"
fi
game="$work/game/JX3/bin/zhcn"
mkdir -p "$game/interface"
printf 'MZ' > "$game/JX3Client.exe"
python3 "$here/tools/standin/standin.py" --bind "${VANDRA_STANDIN_ADDRESS:-127.0.0.1}" --port 0 --data "$work/standin" \
  --client-version "$newer_version" --update-file "$work/served/Vandra.exe" \
  --write-settings "$data/Vandra.ini" --setting "gamepath_formal=$(winpath "$game")\\" --setting nowgametype=1 \
  --setting ifUpDataOnStart=false --setting AutoDownloadPriceDate=false \
  --quiet > "$work/standin.port" 2>"$logs/standin.err" &
standin=$!
within 20 test -s "$work/standin.port" || { fail "the stand-in did not start"; cat "$logs/standin.err"; exit 1; }

# Version N as Vandra.exe, started the way a user starts it; its diagnostic
# lines (the update check's verdict among them) go to a log of the run.
start_current() {
  shown_pid=
  cp "$current" "$program_dir/Vandra.exe"
  (cd "$program_dir" && exec env WINEDEBUG=-all,+debugstr "$WINE" "$program_dir/Vandra.exe") \
    >/dev/null 2>"$logs/$1.debug" &
  program=$!
}

# The update question answered, the upgrade window's verdict read; false when
# the driver saw no verdict. With a screenshot wanted, the driver holds the
# window until the picture is taken.
answer() {
  local name=$1 expected=$2 go='' status=0
  if [ "$expected" = accepted ] && [ -n "${VANDRA_E2E_SCREENSHOT:-}" ]; then go="$work/go"; fi
  # timeout passes a signal on to the driver: the clean-up can end it by this id.
  timeout 300 "$WINE" "$driver" answer-update 180000 ${go:+"$(winpath "$go")"} \
    >"$logs/$name.answer.raw" 2>>"$logs/wine.err" &
  answering=$!
  if [ -n "$go" ]; then
    if within 180 grep -q '^verdict:' "$logs/$name.answer.raw" 2>/dev/null; then
      import -window root "$VANDRA_E2E_SCREENSHOT" && echo "self-update: screenshot $VANDRA_E2E_SCREENSHOT"
    fi
    touch "$go"
  fi
  wait "$answering" || status=$?
  answering=
  tr -d '\r' <"$logs/$name.answer.raw" >"$logs/$name.answer"
  local verdict
  verdict=$(value verdict "$logs/$name.answer")
  if [ -z "$verdict" ] || [ "$verdict" = none ]; then
    fail "$name: the driver saw no verdict: $(tail -n 1 "$logs/$name.answer")"
    return 1
  fi
  expect "$name: verdict of the upgrade window" "$verdict" "$expected"
  [ "$status" -eq 0 ] || fail "$name: the driver: $(tail -n 1 "$logs/$name.answer")"
  [ "$verdict" = "$expected" ]
}

# The shown main window: the version it reports, the file it runs and that
# file's version resource. Sets shown_pid.
check_main_window() {
  local name=$1 version=$2 not_pid=${3:-0}
  shown_pid=
  if ! drive "$logs/$name.main" main-window 180000 "$not_pid"; then
    fail "$name: no main window"
    return
  fi
  shown_pid=$(value pid "$logs/$name.main")
  expect "$name: version in the main window's title" "$(value title-version "$logs/$name.main")" "$version"
  expect "$name: version resource of the running program's file" "$(value image-version "$logs/$name.main")" "$version"
  local image
  image=$(value image "$logs/$name.main")
  expect "$name: running program" "${image,,}" "$(winpath "$program_dir/Vandra.exe" | tr '[:upper:]' '[:lower:]')"
}

# Asks the program to exit as a second instance does and waits for it.
end_shown_program() {
  local name=$1
  "$WINE" "$exit_request" >"$logs/$name.exit" 2>>"$logs/wine.err" || fail "$name: no main window to ask to exit"
  if [ -n "$shown_pid" ]; then
    drive "$logs/$name.wait" wait-exit "$shown_pid" 60000 || fail "$name: the program did not exit when asked"
  fi
  if [ -n "$program" ]; then
    within 60 gone "$program" || fail "$name: the program started by the test did not exit"
    wait "$program" 2>/dev/null
  fi
  drive "$logs/$name.end" end-programs "$(winpath "$program_dir")"
  program=
}

no_leftovers() {
  local name=$1
  within 30 absent "$program_dir/Vandra_Update.bat" || fail "$name: Vandra_Update.bat left in the program folder"
  absent "$program_dir/Vandra.tmp" || fail "$name: Vandra.tmp left in the program folder"
}

update_check() {  # name, verdict of the update check expected in the program's log
  if grep -aq "UpdateCheck,$2" "$logs/$1.debug"; then echo "self-update: $1: update check $2"
  else fail "$1: the update check did not log $2 ($(grep -ao 'UpdateCheck,[A-Za-z]*' "$logs/$1.debug" | tr '\n' ' '))"; fi
}

run_accepted() {
  start_current accepted
  if answer accepted accepted; then
    local old_pid
    old_pid=$(value program-pid "$logs/accepted.answer")
    within 60 gone "$program" || fail "accepted: version $current_version did not end"
    wait "$program" 2>/dev/null
    program=
    update_check accepted Accepted
    check_main_window accepted "$newer_version" "$old_pid"
    cmp -s "$program_dir/Vandra.exe" "$signed_newer" || fail "accepted: Vandra.exe is not the signed $newer_version"
    no_leftovers accepted
  fi
  end_shown_program accepted
}

run_rejected() {  # name, file served, verdict of the update check ("" for any but Accepted)
  local name=$1 check=$3
  serve "$2"
  start_current "$name"
  if answer "$name" rejected; then
    if [ -n "$check" ]; then
      update_check "$name" "$check"
    elif grep -aq 'UpdateCheck,Accepted' "$logs/$name.debug"; then
      fail "$name: the update check accepted the file"
    fi
    check_main_window "$name" "$current_version"
    expect "$name: process of the main window" "$shown_pid" "$(value program-pid "$logs/$name.answer")"
    cmp -s "$program_dir/Vandra.exe" "$current" || fail "$name: Vandra.exe changed"
    no_leftovers "$name"
  fi
  end_shown_program "$name"
}

echo "self-update: version $current_version updates to $newer_version in $(winpath "$program_dir")"
started=$SECONDS
run_accepted
echo "self-update: accepted run took $((SECONDS - started)) s"
for entry in "older-build|$work/older-signed.exe|VersionMismatch" \
             "other-publisher|$work/newer-other-publisher.exe|WrongPublisher" \
             "truncated|$work/newer-truncated.exe|"; do
  IFS='|' read -r name file check <<<"$entry"
  started=$SECONDS
  run_rejected "$name" "$file" "$check"
  echo "self-update: $name run took $((SECONDS - started)) s"
done

if [ "$failures" -ne 0 ]; then
  echo "self-update: $failures check(s) failed; what the driver saw:"
  for f in "$logs"/*.answer "$logs"/*.main; do [ -f "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done
  exit 1
fi
echo "self-update: all runs passed"
