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
. "$here/scripts/wine-env.sh"
vandra_ensure_display
# One persistent server for the whole run: each test process then starts in milliseconds.
wineserver -p 2>/dev/null || true  # one may already run for this prefix
trap 'wineserver -k 2>/dev/null || true' EXIT
"$WINE" cmd /c exit >/dev/null 2>&1 || true
cd "$here/build/$VANDRA_ARCH"
ctest --no-tests=error --output-on-failure -j2 --timeout 300
stage "tests"
