#!/usr/bin/env bash
# Set-up, build and the whole test suite under Wine, headless. Non-zero on any failure.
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
vandra_ensure_display
# One persistent server for the whole run: each test process then starts in milliseconds.
wineserver -p 2>/dev/null || true  # one may already run for this prefix
trap 'wineserver -k 2>/dev/null || true; vandra_end_display' EXIT
"$WINE" cmd /c exit >/dev/null 2>&1 || true
cd "$here/build/$VANDRA_ARCH"
# A case that fails once and then passes is run again rather than failing the
# run (a Wine process can fail to start under load), and is named below so that
# flakiness stays visible.
log="$here/build/$VANDRA_ARCH/Testing/test-run.log"
mkdir -p "$(dirname "$log")"
ctest --no-tests=error --output-on-failure -j2 --timeout 300 --repeat until-pass:2 | tee "$log"
if grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" >/dev/null; then
  echo "test.sh: passed only when run again:"
  grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/  \1/'
fi
stage "tests"
cd "$here"
# The shipped build itself, whatever this host runs natively.
"$here/scripts/test-shipped.sh"
stage "i686 build"
