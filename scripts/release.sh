#!/usr/bin/env bash
# Makes a release of the program: the shipped i686 build of VERSION from a
# clean checkout, pinned to and signed by the owner's code-signing key, checked,
# and laid out in dist/VERSION/ for the first-install download and the update
# host (see docs/releases.md).
#
# Usage: release.sh VERSION [NOTES_FILE]
#   VERSION         two decimals, as in 2.42
#   NOTES_FILE      the release notes, UTF-8; shown by the upgrade window
# Environment:
#   VANDRA_SIGN_PFX            the owner's PKCS#12 file (certificate and key; required)
#   VANDRA_SIGN_PASSWORD       its password (required; never printed or passed on a command line)
#   VANDRA_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service (optional)
#   VANDRA_RELEASE_ALSO_PIN    thumbprint(s) of a successor key the release accepts
#                              besides its own (";" between several; for a key change)
#   VANDRA_RELEASE_BUILD_DIR   the build folder (default build/release-VERSION)
#   VANDRA_RELEASE_DIST_DIR    where VERSION/ is written (default dist)
#   VANDRA_RELEASE_ALLOW_DIRTY=1  build from a checkout with changes (for tests only)
#   VANDRA_BUILD_LOCK          a lock file the build waits on (as scripts/build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
die() {
  echo "release.sh: $*" >&2
  exit 1
}

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: release.sh VERSION [NOTES_FILE]"
version=$1
notes=${2:-}
[[ $version =~ ^([0-9]+)\.([0-9][0-9])$ ]] || die "version \"$version\": two decimals expected, as in 2.42"
major=$((10#${BASH_REMATCH[1]}))
minor=$((10#${BASH_REMATCH[2]}))
[ -z "$notes" ] || [ -f "$notes" ] || die "no notes file $notes"
# Signed or not at all: an unsigned program would be refused by every installed one.
[ -n "${VANDRA_SIGN_PFX:-}" ] ||
  die "VANDRA_SIGN_PFX is not set: name the publisher's PKCS#12 file (and VANDRA_SIGN_PASSWORD); no unsigned release is made"
[ -f "$VANDRA_SIGN_PFX" ] || die "VANDRA_SIGN_PFX: no file $VANDRA_SIGN_PFX"
[ -n "${VANDRA_SIGN_PASSWORD+set}" ] || die "VANDRA_SIGN_PASSWORD is not set (the password of $VANDRA_SIGN_PFX)"
pfx=$(cd "$(dirname "$VANDRA_SIGN_PFX")" && pwd)/$(basename "$VANDRA_SIGN_PFX")

dist_parent=${VANDRA_RELEASE_DIST_DIR:-$here/dist}
if [ "${VANDRA_RELEASE_ALLOW_DIRTY:-}" != 1 ]; then
  # Earlier releases' output is the one change allowed.
  changes=$(git -C "$here" status --porcelain -- . ':(exclude)dist')
  [ -z "$changes" ] || die "the checkout has changes (git status): a release is built from a clean checkout"
fi
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)

secrets=$(mktemp -d)
stage=
trap 'rm -rf "$secrets" ${stage:+"$stage"}' EXIT
chmod 700 "$secrets"
# The password reaches the tools as a file of the owner's alone (printf is a
# shell builtin, so no command line carries it).
(umask 077 && printf '%s' "$VANDRA_SIGN_PASSWORD" > "$secrets/password")

# The certificate the program will be pinned to: a release accepts updates
# signed with this same key.
pkcs12() {
  openssl pkcs12 -in "$pfx" -passin "file:$secrets/password" -nokeys "$@" 2>/dev/null ||
    openssl pkcs12 -legacy -in "$pfx" -passin "file:$secrets/password" -nokeys "$@" 2>/dev/null
}
pkcs12 -clcerts > "$secrets/publisher.pem" || die "cannot read $VANDRA_SIGN_PFX (wrong password?)"
openssl x509 -in "$secrets/publisher.pem" -outform DER -out "$secrets/publisher.der" 2>/dev/null ||
  die "$VANDRA_SIGN_PFX holds no certificate"
pin=$(sha256sum < "$secrets/publisher.der" | cut -d' ' -f1)
pkcs12 -cacerts > "$secrets/chain.pem" || true
# The successor's thumbprints join the pin with blanks, which the program reads
# as it reads ";", while a ";" in a compile definition would split it.
also=$(tr ';' ' ' <<<"${VANDRA_RELEASE_ALSO_PIN:-}" | xargs)
if [ -n "$also" ]; then
  [[ $also =~ ^[0-9A-Fa-f]{64}( [0-9A-Fa-f]{64})*$ ]] ||
    die "VANDRA_RELEASE_ALSO_PIN: SHA-256 thumbprints (64 hexadecimal digits) separated by \";\" expected"
  pin="$pin $also"
fi
echo "release.sh: $version from $commit, publisher $(openssl x509 -in "$secrets/publisher.pem" -noout -subject)"
echo "release.sh: publisher pin (SHA-256 of the certificate${also:+, then the successor key}) $pin"

# The build: the program alone, configured as scripts/build.sh configures the
# shipped one (no precompiled headers), so that the compiler cache serves every
# unit but the identity's; VANDRA_BUILD_LOCK, when set, names the lock that
# keeps builds one at a time.
build=${VANDRA_RELEASE_BUILD_DIR:-$here/build/release-$version}
lock=()
[ -z "${VANDRA_BUILD_LOCK:-}" ] || lock=(flock "$VANDRA_BUILD_LOCK")
"${lock[@]}" cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVANDRA_PRECOMPILE=OFF -DVANDRA_TESTS=OFF -DVANDRA_VERSION="$version" \
  -DVANDRA_PUBLISHER_SHA256="$pin" >/dev/null
"${lock[@]}" cmake --build "$build" -j"$(nproc)" --target Vandra
[ -s "$build/Vandra.exe" ] || die "the build made no $build/Vandra.exe"

signed="$secrets/Vandra.exe"
sign=(osslsigncode sign -pkcs12 "$pfx" -readpass "$secrets/password" -h sha256 -n Vandra)
[ -z "${VANDRA_SIGN_TIMESTAMP_URL:-}" ] || sign+=(-ts "$VANDRA_SIGN_TIMESTAMP_URL")
"${sign[@]}" -in "$build/Vandra.exe" -out "$signed" > "$secrets/sign.log" 2>&1 || {
  cat "$secrets/sign.log" >&2
  die "signing failed"
}

# The signature verifies up to the key's own chain (or the system's roots) and
# is this publisher's; no revocation list is fetched. osslsigncode 2.6 and
# later fetch the lists a certificate names unless told not to; Debian 12's
# own (2.5) never fetches them and has no such option.
cat "$secrets/chain.pem" > "$secrets/trusted.pem"
[ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >> "$secrets/trusted.pem"
offline=()
usage=$(osslsigncode --help 2>&1 || true)
[[ "$usage" != *-ignore-cdp* ]] || offline=(-ignore-cdp)
osslsigncode verify -CAfile "$secrets/trusted.pem" -TSA-CAfile "$secrets/trusted.pem" "${offline[@]}" \
  -require-leaf-hash "sha256:${pin%% *}" -in "$signed" > "$secrets/verify.log" 2>&1 || {
  cat "$secrets/verify.log" >&2
  die "the signed program does not verify"
}
# The version resource is this program of VERSION (玄枢匣 as the resource compiler writes it).
resources=$(i686-w64-mingw32-windres -i "$signed" -O rc 2>/dev/null) || die "cannot read the program's resources"
grep -q "FILEVERSION $major, $minor, 0, 0" <<<"$resources" &&
  grep -q "VALUE \"FileVersion\", \"$version\"" <<<"$resources" &&
  grep -qF 'VALUE "ProductName", L"\x7384\x67a2\x5323"' <<<"$resources" ||
  die "the program's version resource does not name 玄枢匣 $version"

# dist/VERSION: the program, the first-install zip, their digests, and the
# update host's tree below its base address: verinfo.txt (the notes, GBK with
# CR LF as the program reads them) and updata/VERSION/Vandra.exe.
dist="$dist_parent/$version"
mkdir -p "$dist_parent"
stage=$(mktemp -d "$dist_parent/.$version.XXXXXX")
mkdir -p "$stage/Client/updata/$version"
cp "$signed" "$stage/Vandra.exe"
cp "$signed" "$stage/Client/updata/$version/Vandra.exe"
python3 - "$stage" "$version" "$notes" <<'EOF' || die "cannot write the zip and the notes"
import pathlib, sys, zipfile
stage, version, notes = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
with zipfile.ZipFile(stage / f"Vandra-{version}.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write(stage / "Vandra.exe", "Vandra.exe")
try:
    text = pathlib.Path(notes).read_bytes().decode("utf-8-sig") if notes else f"玄枢匣 V{version} 更新说明\n"
    data = ("\r\n".join(text.splitlines()) + "\r\n").encode("gbk")
except UnicodeError as error:
    sys.exit(f"release.sh: the notes must be UTF-8 text of characters GBK has: {error}")
(stage / "Client" / "verinfo.txt").write_bytes(data)
EOF
(cd "$stage" && sha256sum Vandra.exe "Vandra-$version.zip" > SHA256SUMS)
chmod 755 "$stage"
rm -rf "$dist"
mv "$stage" "$dist"
stage=
echo "release.sh: $dist:"
(cd "$dist" && find . -type f | sort | sed 's|^\./|  |')
