#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures against a baseline measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" initext_bench
. "$here/scripts/wine-env.sh"
"$here/scripts/wine-exec.sh" "$here/build/$VANDRA_ARCH/bench/initext_bench.exe"
