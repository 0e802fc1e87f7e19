#!/bin/sh
# Test certificates and signed program files for the update check, made fresh
# for each test run: a test root, the pinned test publisher and another
# publisher under it, a self-signed look-alike, and files signed by each,
# one tampered after signing, one unsigned and one cut to 1000 bytes; and by
# the pinned publisher an older build (2.40), the running version (2.41),
# another product, a file with two version resources, and this product built
# for the other machine type (x86-64 beside i386), made here.
# Usage: make-signed-updates.sh OUTDIR PAYLOAD.exe OLDER.exe OTHERPRODUCT.exe CURRENT.exe TWOVERSIONS.exe
# VANDRA_SIGNING_DIR, when set, replaces OUTDIR: a test run's own folder, which
# the tests then read (the build folder's is shared by every run).
set -eu
out=${VANDRA_SIGNING_DIR:-$1}
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
sources=$(cd "$(dirname "$0")" && pwd)
payload=$(absolute "$2")
older=$(absolute "$3")
otherproduct=$(absolute "$4")
current=$(absolute "$5")
twoversions=$(absolute "$6")
rm -rf "$out"
mkdir -p "$out"
cd "$out"
days=30

# The machine type of the payload's image header, then the other one's compiler.
header=$(od -A n -t u4 -j 60 -N 4 "$payload" | tr -d ' ')
machine=$(od -A n -t x2 -j $((header + 4)) -N 2 "$payload" | tr -d ' ')
if [ "$machine" = 014c ]; then triple=x86_64-w64-mingw32; else triple=i686-w64-mingw32; fi
"$triple-windres" -O coff -o othermachine.res "$sources/UpdatePayload.rc"
"$triple-gcc" -mwindows -o othermachine-unsigned.exe "$sources/UpdatePayload.c" othermachine.res

openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days $days -subj "/CN=Vandra Test Root" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext

leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -CAcreateserial -out "$1.pem" -days $days \
    -extfile leaf.ext 2>/dev/null
  cat "$1.pem" root.pem > "$1.chain.pem"
}
leaf publisher "Vandra Test Publisher"
leaf other "Vandra Other Publisher"
# Same name as the pinned publisher, but its own root.
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days $days \
  -subj "/CN=Vandra Test Publisher" -addext "basicConstraints=CA:false" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
cp self.pem self.chain.pem

sign() {
  osslsigncode sign -certs "$1.chain.pem" -key "$1.key" -h sha256 -n "Vandra" -in "${3:-$payload}" -out "$2" >/dev/null
  [ -s "$2" ]
}
sign publisher good.exe
sign other other.exe
sign self selfsigned.exe
sign publisher older.exe "$older"
sign publisher otherproduct.exe "$otherproduct"
sign publisher current.exe "$current"
sign publisher twoversions.exe "$twoversions"
sign publisher othermachine.exe othermachine-unsigned.exe
cp "$payload" unsigned.exe
cp good.exe tampered.exe
# One byte of the first section, which the signature covers.
printf 'X' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc 2>/dev/null
head -c 1000 good.exe > small.exe

openssl x509 -in publisher.pem -outform DER | sha256sum | cut -d' ' -f1 > publisher.sha256
openssl x509 -in root.pem -outform DER -out root.der
rm -f ./*.key ./*.csr othermachine.res othermachine-unsigned.exe
for f in good.exe other.exe selfsigned.exe tampered.exe unsigned.exe small.exe older.exe otherproduct.exe \
  current.exe twoversions.exe othermachine.exe publisher.sha256 root.der; do
  [ -s "$f" ] || { echo "make-signed-updates: $f was not made" >&2; exit 1; }
done
