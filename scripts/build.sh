#!/usr/bin/env bash
# Builds the shipped 32-bit program and, where this host tests another
# architecture, the same sources for it. Usage: build.sh [targets...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-env.sh"

configure_and_build() {
  local arch=$1; shift
  local dir="$here/build/$arch"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}

if [ "$VANDRA_ARCH" = i686 ]; then
  configure_and_build i686 "$@"
else
  # Everything builds for the shipped 32-bit target too, even where only the
  # 64-bit build can run: the two differ (calling conventions, pointer sizes).
  if [ $# -eq 0 ]; then configure_and_build i686; else configure_and_build i686 Vandra; fi
  configure_and_build "$VANDRA_ARCH" "$@"
fi
