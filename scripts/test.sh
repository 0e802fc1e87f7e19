#!/usr/bin/env bash
# Set-up, build and the whole test suite under Wine, headless. Non-zero on any failure.
# The run has a Wine prefix (and with it a data folder), signed test files and
# fuzzing results of its own; the tests take port 80 of free loopback
# addresses and the shipped check runs in a network of its own: two runs, or a
# run and scripts/run.sh, go on at once without meeting.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
stage_start=$SECONDS
stage() {
  echo "test.sh: $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
"$here/scripts/setup.sh"
stage "set-up"
"$here/scripts/build.sh"
stage "build"
# The parsers natively: sanitizer tests and a bounded run of each fuzz target,
# 10 seconds each here (a regression check with a fixed seed; scripts/native-core.sh
# alone, or VANDRA_FUZZ_SECONDS, fuzzes longer).
VANDRA_FUZZ_SECONDS=${VANDRA_FUZZ_SECONDS:-10} "$here/scripts/native-core.sh"
stage "native core tests and fuzzing"
. "$here/scripts/wine-env.sh"
. "$here/scripts/run-env.sh"
prepared=$WINEPREFIX
shipped=
trap '[ -z "$shipped" ] || kill "$shipped" 2>/dev/null; vandra_end_run; vandra_end_display' EXIT
trap 'exit 130' INT TERM HUP
vandra_begin_run
# The update check's signed test files, made by the suite's first step.
export VANDRA_SIGNING_DIR="$VANDRA_RUN/signing"
vandra_ensure_display
# A crash ends the test process instead of waiting for a debugger (five minutes, CTest's bound).
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
# One persistent server for the whole run: each test process then starts in milliseconds.
wineserver -p 2>/dev/null || true
"$WINE" cmd /c exit >/dev/null 2>&1 || true
# Where the host cannot run 32-bit code, the shipped check (under emulation,
# in namespaces of its own) runs beside CTest's tests of the host's build:
# its lane of programs with windows leaves one core idle most of the time.
if [ "$VANDRA_ARCH" != i686 ]; then
  shipped_log="$VANDRA_RUN/shipped.log"
  WINEPREFIX=$prepared "$here/scripts/test-shipped.sh" > "$shipped_log" 2>&1 &
  shipped=$!
fi
cd "$here/build/$VANDRA_ARCH"
# A case that fails once and then passes is run again rather than failing the
# run (a Wine process can fail to start under load), and is named below so that
# flakiness stays visible. The log of the last run to end stays in Testing/.
log="$VANDRA_RUN/test-run.log"
mkdir -p Testing
status=0
# Where the host cannot run 32-bit code the test programs run on the i686
# build under emulation in the shipped check; the host's build runs the rest.
only=()
[ "$VANDRA_ARCH" = i686 ] || only=(--label-exclude '^unit$')
ctest --no-tests=error --output-on-failure -j2 --timeout 300 --repeat until-pass:2 "${only[@]}" | tee "$log" ||
  status=$?
cp "$log" Testing/test-run.log
[ "$status" -eq 0 ] || exit "$status"
if grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" >/dev/null; then
  echo "test.sh: passed only when run again:"
  grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/  \1/'
fi
cd "$here"
# The shipped build itself, whatever this host runs natively, in a copy of the
# prepared prefix of its own.
if [ -n "$shipped" ]; then
  stage "tests (the shipped check beside them)"
  shipped_status=0
  wait "$shipped" || shipped_status=$?
  shipped=
  cat "$shipped_log"
  stage "rest of the shipped check"
  exit "$shipped_status"
fi
stage "tests"
WINEPREFIX=$prepared "$here/scripts/test-shipped.sh"
stage "i686 build"
