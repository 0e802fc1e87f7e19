#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine (root) lacks to build, test and run
# the program, and prepares the Wine prefix. Idempotent: a second run takes seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps="${VANDRA_DEPS:-/opt/vandra-deps}"

packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
          wine wine32:i386 wine64 x11-utils
          xvfb xauth fonts-wqy-microhei locales nlohmann-json3-dev googletest dpkg-dev
          cmake ccache curl imagemagick python3 ca-certificates osslsigncode openssl qemu-user-static
          clang libclang-rt-14-dev zlib1g-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Chinese locale: without it Wine's Unix charset is ASCII and Chinese file names fail.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# A deb-src entry copied from the machine's own first "deb" entry (its mirror,
# suite and key), so that the source follows whatever mirror the machine uses.
vandra_write_source_entry() {
  local out=$1 uris="" suite="" signed=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: the first stanza with Types: deb.
    read -r uris suite signed < <(awk '
      /^$/ { if (deb && u != "") { print u, s, k; exit } deb=0; u=""; s=""; k=""; next }
      /^Types:/ { deb = ($0 ~ /(^|[ \t])deb([ \t]|$)/) }
      /^URIs:/ { u=$2 } /^Suites:/ { s=$2 } /^Signed-By:/ { k=$2 }
      END { if (deb && u != "") print u, s, k }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uris" ] && [ -f /etc/apt/sources.list ]; then
    read -r uris suite < <(awk '$1 == "deb" && $2 !~ /^\[/ { print $2, $3; exit }' /etc/apt/sources.list)
  fi
  if [ -z "$uris" ]; then
    echo "setup: no Debian source entry found to copy for the minizip source" >&2
    return 1
  fi
  {
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uris" "${suite:-bookworm}"
    # The same Signed-By as the machine's entry, or apt refuses both.
    [ -z "$signed" ] || printf 'Signed-By: %s\n' "$signed"
  } > "$out"
}

# minizip is not packaged for MinGW: build it from Debian's zlib source, for both targets.
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  out="$deps/$triple/minizip"
  [ -f "$out/lib/libminizip.a" ] && continue
  srclist=/etc/apt/sources.list.d/vandra-src.sources
  if [ ! -f "$srclist" ]; then
    vandra_write_source_entry "$srclist"
    apt-get update -qq
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq zlib >/dev/null 2>&1)
  src=$(find "$work" -maxdepth 3 -type d -path '*contrib/minizip' | head -n1)
  mkdir -p "$out/lib" "$out/include/minizip"
  for f in unzip ioapi iowin32; do
    "$triple-gcc-posix" -O2 -c "$src/$f.c" -o "$work/$f.o" -w
  done
  "$triple-ar" rcs "$out/lib/libminizip.a" "$work"/unzip.o "$work"/ioapi.o "$work"/iowin32.o
  cp "$src"/unzip.h "$src"/ioapi.h "$src"/iowin32.h "$out/include/minizip/"
  rm -rf "$work"
done

"$here/scripts/wine-prefix.sh"
. "$here/scripts/wine-env.sh"
echo "setup: ready ($VANDRA_ARCH, prefix $WINEPREFIX)"
