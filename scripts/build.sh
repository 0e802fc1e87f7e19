#!/usr/bin/env bash
# Builds the shipped 32-bit program and, where this host tests another
# architecture, the same sources for it. Usage: build.sh [targets...]
# VANDRA_JOBS sets the number of compile jobs (default: the number of cores).
# Runs share build/<arch>: one builds into a folder at a time, the others wait
# for its lock (build/<arch>.lock); VANDRA_BUILD_LOCK, when set, names one more
# lock, taken while the folder's is held, that builds of other folders share.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-env.sh"

jobs=${VANDRA_JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "build.sh: VANDRA_JOBS must be a number of jobs, not \"$jobs\"" >&2; exit 1; }

configure_and_build() {
  local arch=$1; shift
  local dir="$here/build/$arch"
  mkdir -p "$here/build"
  exec {folder_lock}>"$dir.lock"
  flock "$folder_lock"
  # The shipped build without precompiled headers: a release, built in a
  # folder of its own, then finds all of its units in the compiler cache.
  local precompile=ON
  [ "$arch" != i686 ] || precompile=OFF
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DVANDRA_PRECOMPILE=$precompile >/dev/null
  elif ! grep -qx "VANDRA_PRECOMPILE:BOOL=$precompile" "$dir/CMakeCache.txt"; then
    cmake "$dir" -DVANDRA_PRECOMPILE=$precompile >/dev/null
  fi
  local targets=()
  # Named targets are looked up in the makefiles as they are: regenerate them
  # first if the build's lists changed, or a target added since is unknown.
  [ $# -eq 0 ] || { cmake --build "$dir" --target cmake_check_build_system >/dev/null; targets=(--target "$@"); }
  local lock=()
  [ -z "${VANDRA_BUILD_LOCK:-}" ] || lock=(flock "$VANDRA_BUILD_LOCK")
  "${lock[@]}" cmake --build "$dir" -j"$jobs" "${targets[@]}"
  exec {folder_lock}>&-
}

if [ "$VANDRA_ARCH" = i686 ]; then
  configure_and_build i686 "$@"
else
  # The shipped 32-bit program and every test program, which
  # scripts/test-shipped.sh runs under emulation, even where only the 64-bit
  # build runs natively: the two differ (calling conventions, pointer sizes,
  # arithmetic). Of the 64-bit build the whole build makes only what the tests
  # that run the program natively need (the target host_checks): the test
  # programs run on the shipped build.
  if [ $# -eq 0 ]; then
    # The two trees build side by side: each has steps that keep one core
    # busy (a precompiled header, a link) while the other's units compile.
    configure_and_build i686 &
    shipped=$!
    status=0
    configure_and_build "$VANDRA_ARCH" host_checks || status=$?
    wait "$shipped" || status=$?
    exit "$status"
  else
    configure_and_build i686 Vandra
    configure_and_build "$VANDRA_ARCH" "$@"
  fi
fi
