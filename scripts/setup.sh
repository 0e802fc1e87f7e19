#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine (root) lacks to build, test and run
# the program, and prepares the Wine prefix. Idempotent: a second run takes seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps="${VANDRA_DEPS:-/opt/vandra-deps}"

# fonts-wine holds Marlett, whose glyphs are the windows' caption buttons.
packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
          wine wine32:i386 wine64 x11-utils
          xvfb xauth fonts-wqy-microhei fonts-wine locales nlohmann-json3-dev googletest dpkg-dev
          cmake ccache curl imagemagick python3 ca-certificates osslsigncode openssl iproute2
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

# An apt entry copied from the machine's own first "deb" entry (its mirror,
# suite and key), so that it follows whatever mirror the machine uses.
# Usage: vandra_write_source_entry FILE TYPE [SUITE-SUFFIX]
vandra_write_source_entry() {
  local out=$1 type=$2 suffix=${3:-} uris="" suite="" signed=""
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
    echo "setup: no Debian source entry found to copy" >&2
    return 1
  fi
  {
    printf 'Types: %s\nURIs: %s\nSuites: %s%s\nComponents: main\n' "$type" "$uris" "${suite:-bookworm}" "$suffix"
    # The same Signed-By as the machine's entry, or apt refuses both.
    [ -z "$signed" ] || printf 'Signed-By: %s\n' "$signed"
  } > "$out"
}

# Hosts that cannot run 32-bit code run the shipped i686 build under user-mode
# emulation. Debian 12's qemu 7.2 crashes 32-bit Wine as soon as two threads
# run; the one in the suite's backports does not.
vandra_qemu_major() {
  local q
  for q in /usr/bin/qemu-i386 /usr/bin/qemu-i386-static; do
    [ -x "$q" ] || continue
    "$q" --version 2>/dev/null | sed -nE '1s/.*version ([0-9]+)\..*/\1/p'
    return
  done
  echo 0
}
if ! { [ -x /usr/lib/wine/wineserver32 ] && /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; } &&
   [ "$(vandra_qemu_major)" -lt 9 ]; then
  backports=/etc/apt/sources.list.d/vandra-backports.sources
  vandra_write_source_entry "$backports" deb -backports
  apt-get update -qq
  suite=$(sed -n 's/^Suites: //p' "$backports")
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -t "$suite" qemu-user >/dev/null
fi

# minizip is not packaged for MinGW: build it from Debian's zlib source, for both targets.
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  out="$deps/$triple/minizip"
  [ -f "$out/lib/libminizip.a" ] && continue
  srclist=/etc/apt/sources.list.d/vandra-src.sources
  if [ ! -f "$srclist" ]; then
    vandra_write_source_entry "$srclist" deb-src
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
echo "setup: ready ($VANDRA_ARCH, prepared prefix $WINEPREFIX, copied for each run)"
