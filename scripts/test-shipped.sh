#!/usr/bin/env bash
# Runs the program that ships, the i686 build: where this host cannot run 32-bit
# code (and the test command ran the suite on the x86_64 build), every test
# program of the i686 build once as a whole under emulation; then, on every
# host, Vandra.exe itself against the stand-in (initialisation, the one-click
# update at start filling a sample game folder byte for byte, and a clean exit
# when asked to).
#
# Everything runs inside private user, mount, network and process namespaces:
# the stand-in gets port 80 of a loopback of its own, nothing is left running
# (the namespace's processes end with it), and on hosts that cannot run 32-bit
# code the i386 handler of qemu's user-mode emulation is registered only there.
# Usage: test-shipped.sh (after scripts/build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --inside ]; then
  started=$SECONDS
  # Ended from outside (the test command stops early), the namespace's
  # processes end with it: unshare ignores TERM while it waits, so it is
  # killed, and takes its child along.
  unshare --user --map-root-user --mount --net --pid --kill-child --mount-proc "$0" --inside &
  inside=$!
  trap 'kill -KILL "$inside" 2>/dev/null; exit 143' TERM INT HUP
  wait "$inside"
  echo "test-shipped.sh: the i686 build passed in $((SECONDS - started)) s"
  exit 0
fi

. "$here/scripts/wine-env.sh"
. "$here/scripts/run-env.sh"
host_arch=$VANDRA_ARCH
bin="$here/build/i686"
work=$(mktemp -d)
trap 'vandra_end_run; rm -rf "$work"' EXIT
ip link set lo up

if [ "$host_arch" != i686 ]; then
  qemu=
  for q in /usr/bin/qemu-i386 /usr/bin/qemu-i386-static; do
    [ -x "$q" ] && { qemu=$q; break; }
  done
  [ -n "$qemu" ] || { echo "test-shipped.sh: no qemu-i386 (run scripts/setup.sh)" >&2; exit 1; }
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # Flag F opens the interpreter now, so the registration outlives this link's folder.
  ln -s "$qemu" "$work/qemu-i386"
  printf '%s' ':vandra-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:'\
'\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$work/qemu-i386"':OCPF' \
    > /proc/sys/fs/binfmt_misc/register
  # Wine reserves the low 2 GiB of a 32-bit process; a fixed guest space makes
  # that reservation quick under emulation.
  export QEMU_RESERVED_VA=0x81000000
  # A 64-bit prefix prepared here, with the emulation registered: Wine's own
  # services run natively, only the 32-bit programs are emulated.
  export WINEPREFIX="$WINEPREFIX-shipped"
  # The 32-bit loader; WINELOADER names the 64-bit one for the host's runs.
  wine32="env -u WINELOADER /usr/lib/wine/wine"
else
  wine32=$WINE
fi
# A crash ends the process instead of waiting for a debugger.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"

# A display of our own: the namespace's processes end with it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
# A prefix, and so a data folder, of the run's own: a copy of the prepared one.
vandra_begin_run

failed=0
# The program declares per-monitor DPI awareness: without it Windows stretches
# (blurs) it at every scale above 100 %.
if ! grep -aq '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2' "$bin/Vandra.exe"; then
  echo "test-shipped.sh: the program's manifest does not declare per-monitor DPI awareness"
  failed=1
fi
if [ "$host_arch" = i686 ]; then
  echo "test-shipped.sh: every test program ran on the i686 build in the test command"
else
  # Every test program of the i686 build (the test command ran on the x86_64
  # build only the tests that start programs natively: the display-scale
  # reruns, the end-to-end tests, the stand-in's own).
  # The update check's signed payloads are made for the i686 build's own.
  tests="$bin/tests"
  export VANDRA_SIGNING_DIR="$work/signing"
  sh "$here/tests/game/make-signed-updates.sh" "$VANDRA_SIGNING_DIR" "$tests/update_payload.exe" \
    "$tests/update_payload_old.exe" "$tests/update_payload_other.exe" "$tests/update_payload_current.exe" \
    "$tests/update_payload_two.exe"
  # As in the test command, a program that fails or hangs once (five minutes,
  # CTest's bound) and then passes is run again rather than failing the check,
  # and named as such.
  attempt() { (cd "$tests" && timeout 300 $wine32 "$tests/$1.exe" --gtest_brief=1) > "$work/$1.log" 2>&1; }
  run_suite() {
    local suite=$1 started=$SECONDS again=
    if ! attempt "$suite"; then
      mv "$work/$suite.log" "$work/$suite.first.log"
      local first
      first=$({ grep -aE '^\[  FAILED  \] [^ ]+\.' "$work/$suite.first.log" | head -n 3 || true; } |
        tr '\n' ' ' | iconv -f gbk -t utf-8 -c || true)
      again=" (passed only when run again; the first run: ${first:-no case failed, it ended early})"
      attempt "$suite" || again=failed
    fi
    if [ "$again" != failed ]; then
      echo "test-shipped.sh: i686 $suite: $(grep -aE '^\[  PASSED  \]' "$work/$suite.log") ($((SECONDS - started)) s)$again" \
        > "$work/$suite.result"
    else
      { echo "test-shipped.sh: i686 $suite FAILED ($((SECONDS - started)) s):"
        tail -n 40 "$work/$suite.log" | iconv -f gbk -t utf-8 -c; } > "$work/$suite.result"
      touch "$work/$suite.failed"
    fi
  }
  # The programs without top-level windows run in a lane of their own beside
  # those with windows, which never run at once (as in the test command):
  # under emulation each program keeps one core busy, so on two cores the
  # check takes the time of its longer lane rather than of both.
  windowed=" $(tr '\n' ' ' < "$tests/window-test-programs.txt" 2>/dev/null || true) "
  lane() {
    local suite
    for suite in $(cat "$tests/test-programs.txt"); do
      case "$windowed" in
        *" $suite "*) [ "$1" = windows ] || continue ;;
        *) [ "$1" = plain ] || continue ;;
      esac
      run_suite "$suite"
    done
  }
  lane plain &
  plain=$!
  lane windows
  wait "$plain"
  for suite in $(cat "$tests/test-programs.txt"); do
    cat "$work/$suite.result"
    [ ! -e "$work/$suite.failed" ] || failed=1
  done
fi

# The program: a sample game folder of the formal edition, the stand-in's
# settings, the one-click update at start.
started=$SECONDS
docs=$("$WINE" winepath -u 'C:\users\'"$(whoami)"'\Documents' 2>/dev/null | tr -d '\r')
rm -rf "$docs/玄枢匣"
mkdir -p "$docs/玄枢匣"
ini="$docs/玄枢匣/Vandra.ini"
game="$work/game/JX3/bin/zhcn"
mkdir -p "$game/interface"
printf 'MZ' > "$game/JX3Client.exe"  # without a client the program asks for the game folder first
game_windows=$("$WINE" winepath -w "$game" 2>/dev/null | tr -d '\r')
# The network is the run's own: port 80 of 127.0.0.1 (or VANDRA_STANDIN_ADDRESS) is free.
python3 "$here/tools/standin/standin.py" --bind "${VANDRA_STANDIN_ADDRESS:-127.0.0.1}" --port 80 --data "$work/standin" \
  --write-settings "$ini" --setting "gamepath_formal=$game_windows\\" --setting nowgametype=1 \
  --quiet > "$work/standin.port" &
for _ in $(seq 100); do [ -s "$work/standin.port" ] && break; sleep 0.1; done
[ -s "$work/standin.port" ] || { echo "test-shipped.sh: the stand-in did not start" >&2; exit 1; }

$wine32 "$bin/Vandra.exe" > "$work/program.log" 2>&1 &
program=$!
expected="$here/tools/standin/data/www/Plugin/KingSoft/Interface"
# Every published file present and equal; the program may add its own (price data).
differences() { LC_ALL=C diff -rq "$expected" "$game/interface" | grep -v "^Only in $game/interface" || true; }
filled=
for _ in $(seq 240); do
  if [ -z "$(differences)" ]; then filled=1; break; fi
  kill -0 "$program" 2>/dev/null || break
  sleep 0.5
done
if [ -n "$filled" ]; then
  echo "test-shipped.sh: i686 Vandra.exe initialised and filled the game folder ($((SECONDS - started)) s)"
else
  shot="$bin/shipped-failure.png"
  import -window root "$shot" 2>/dev/null || true
  echo "test-shipped.sh: i686 Vandra.exe did not fill the game folder (screen: $shot); differences:"
  differences | head -n 20
  failed=1
fi
$wine32 "$bin/tests/exit_request.exe" || true
status=0
for _ in $(seq 120); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$program" 2>/dev/null; then
  echo "test-shipped.sh: i686 Vandra.exe did not exit when asked"
  failed=1
else
  wait "$program" || status=$?
  if [ "$status" -eq 0 ]; then echo "test-shipped.sh: i686 Vandra.exe exited cleanly"
  else echo "test-shipped.sh: i686 Vandra.exe exited with $status"; failed=1; fi
fi
exit "$failed"
