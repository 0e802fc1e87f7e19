#!/usr/bin/env bash
# The portable core (src/core) built natively with clang: its unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for a
# bounded time (VANDRA_FUZZ_SECONDS, default 20 each; VANDRA_FUZZ_JOBS at once,
# default 2). Non-zero on any failing test or any finding; a finding's input is
# kept in build/native/findings/.
# Runs share build/native: one builds it at a time (build/native.lock), and
# VANDRA_BUILD_LOCK, when set, names one more lock the build step waits for;
# each run's logs and results go to a folder of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/native"
seconds="${VANDRA_FUZZ_SECONDS:-20}"
# A fixed seed by default: the same inputs in every run, so a run of the test
# command fails only on a change; VANDRA_FUZZ_SEED=0 takes a random one.
seed="${VANDRA_FUZZ_SEED:-1}"
lock=()
if [[ -n "${VANDRA_BUILD_LOCK:-}" ]]; then lock=(flock "$VANDRA_BUILD_LOCK"); fi

mkdir -p "$build"
exec {folder_lock}>"$build.lock"
flock "$folder_lock"
cmake -S "$here/native" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null
run=$(mktemp -d "$build/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
"${lock[@]}" cmake --build "$build" -j2 >"$run/build.log" 2>&1 || { tail -40 "$run/build.log"; exit 1; }
exec {folder_lock}>&-

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/core_tests" --gtest_brief=1

# The target names, from the one list the build uses.
mapfile -t targets < <(sed -n '/set(VANDRA_FUZZ_TARGETS/,/)/{/^  [a-z_]*$/p}' "$here/fuzz/Targets.cmake" | tr -d ' ')
# One target: its result line in $run/fuzz-<target>.result, a finding's
# input in $build/findings/<target>/.
fuzz_target() {
  local target=$1
  local seeds="$here/fuzz/corpus/$target"
  # New inputs go to a scratch folder first; the seeds, crash inputs kept as
  # regression cases among them, are all run before any mutation.
  local scratch="$build/fuzz-work/$target" findings="$build/findings/$target"
  local log="$run/fuzz-$target.log" result="$run/fuzz-$target.result"
  mkdir -p "$scratch" "$findings" "$seeds"
  if "$build/fuzz_$target" -seed="$seed" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=1024 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" "$seeds" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "ok fuzz $target: $runs runs in $seconds s ($((runs / seconds)) per second), no finding" >"$result"
  else
    { echo "FAULT fuzz $target (input in $findings; once fixed, keep it in fuzz/corpus/$target/ as regression-<what>):"
      grep -E 'ERROR|property broken|SUMMARY|runtime error' "$log" | head -5; } >"$result"
  fi
}

# Two targets at a time: one per core.
jobs_at_once="${VANDRA_FUZZ_JOBS:-2}"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs_at_once)); do wait -n || true; done
  fuzz_target "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  sed 's/^/native-core.sh: /' "$run/fuzz-$target.result"
  grep -q '^ok ' "$run/fuzz-$target.result" || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "native-core.sh: findings in: ${failed[*]} (the fuzzers' logs: $run)"
  trap - EXIT
  exit 1
fi
