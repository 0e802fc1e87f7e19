#!/usr/bin/env bash
# scripts/release.sh with a throw-away key: a test root and a code-signing
# leaf exported as a password-protected PKCS#12 file. Without the key it must
# stop and write nothing; with it, dist/VERSION must hold a program signed by
# that key and pinned to its certificate, of VERSION, the first-install zip,
# digests that check, and the update host's tree with the notes in the encoding
# the program reads. The build goes to a folder of its own beside this build
# folder (at the same depth, so the compiler cache serves it), removed after.
# Usage: release-script.sh DRIVER VERSION BUILD_PARENT
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
driver=$1 version=$2 build_parent=$3

. "$here/scripts/wine-env.sh"
work=$(mktemp -d)
build=$(mktemp -d "$build_parent/release-test.XXXXXX")
trap 'rm -rf "$work" "$build"; vandra_end_display' EXIT
trap 'exit 1' INT TERM HUP
failures=0
fail() {
  echo "release-script: FAILED: $*"
  failures=$((failures + 1))
}

cd "$work" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 -subj "/CN=Vandra Release Test Root" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Vandra Release Test Signer" 2>/dev/null
printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext
openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -CAcreateserial -out signer.pem -days 2 \
  -extfile leaf.ext 2>/dev/null
export VANDRA_SIGN_PASSWORD="pass word $RANDOM$RANDOM"
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem -passout env:VANDRA_SIGN_PASSWORD \
  -out signer.pfx
rm -f root.key signer.key
thumbprint=$(openssl x509 -in signer.pem -outform DER | sha256sum | cut -d' ' -f1)
# Notes as a maintainer writes them: UTF-8, LF line ends.
printf '玄枢匣 V%s 更新说明\n1. 升级文件只接受本发行者签名的程序。\n2. 修正若干问题。\n' "$version" > notes.txt

# A key change to come: the release accepts a successor's thumbprint as well.
successor=$(openssl x509 -in root.pem -outform DER | sha256sum | cut -d' ' -f1)
release() {
  VANDRA_RELEASE_ALSO_PIN=$successor VANDRA_RELEASE_ALLOW_DIRTY=1 VANDRA_RELEASE_BUILD_DIR="$build" \
    VANDRA_RELEASE_DIST_DIR="$work/dist" "$here/scripts/release.sh" "$version" "$work/notes.txt"
}

# Without a key: a clear refusal, no build and no dist.
if (unset VANDRA_SIGN_PFX; release) > nokey.log 2>&1; then
  fail "release.sh without VANDRA_SIGN_PFX succeeded"
fi
grep -q 'VANDRA_SIGN_PFX is not set' nokey.log || fail "no message about the missing key: $(cat nokey.log)"
[ ! -e "$work/dist" ] || fail "release.sh without a key wrote $work/dist"
[ -z "$(ls -A "$build")" ] || fail "release.sh without a key built in $build"

started=$SECONDS
if ! VANDRA_SIGN_PFX="$work/signer.pfx" release > release.log 2>&1; then
  cat release.log
  fail "release.sh failed"
  exit 1
fi
echo "release-script: release.sh $version took $((SECONDS - started)) s"
! grep -qF "$VANDRA_SIGN_PASSWORD" release.log || fail "the password was printed"

out="$work/dist/$version"
expected="Client/updata/$version/Vandra.exe
Client/verinfo.txt
SHA256SUMS
Vandra-$version.zip
Vandra.exe"
files=$(cd "$out" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "dist/$version holds:"$'\n'"$files"
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check"
cmp -s "$out/Vandra.exe" "$out/Client/updata/$version/Vandra.exe" || fail "the update host's program differs"
python3 - "$out/Vandra-$version.zip" "$out/Vandra.exe" <<'EOF' || fail "the zip does not hold the program alone"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.namelist() == ["Vandra.exe"], archive.namelist()
    assert archive.read("Vandra.exe") == open(sys.argv[2], "rb").read()
EOF

# Signed by the test key, verified up to its root; pinned to its certificate.
osslsigncode verify -CAfile root.pem -require-leaf-hash "sha256:$thumbprint" -in "$out/Vandra.exe" > verify.log 2>&1 ||
  fail "the signature does not verify against the test root: $(tail -n 3 verify.log)"
pin=$(sed -n 's/^VANDRA_PUBLISHER_SHA256:STRING=//p' "$build/CMakeCache.txt")
[ "$pin" = "$thumbprint $successor" ] ||
  fail "the build's pin is \"$pin\", not the certificate's thumbprint $thumbprint and the successor's"
tests=$(sed -n 's/^VANDRA_TESTS:BOOL=//p' "$build/CMakeCache.txt")
[ "$tests" = OFF ] || fail "the release build has VANDRA_TESTS=$tests"

# The version resource as the platform reads it (a prefix's first Wine process must see a display).
vandra_ensure_display || fail "no display for Wine"
"$WINE" "$driver" file-version "Z:$(printf '%s' "$out/Vandra.exe" | tr / '\\')" > version.log 2>/dev/null
[ "$(tr -d '\r' < version.log)" = "file-version: $version" ] || fail "version resource: $(cat version.log)"

# The notes as the upgrade window shows them: GBK, CR LF.
python3 - "$out/Client/verinfo.txt" notes.txt <<'EOF' || fail "verinfo.txt is not the notes in GBK with CR LF"
import sys
written, notes = open(sys.argv[1], "rb").read(), open(sys.argv[2], encoding="utf-8").read()
assert written == notes.replace("\n", "\r\n").encode("gbk"), written
EOF

[ "$failures" -eq 0 ] || exit 1
echo "release-script: dist/$version checked"
