#!/bin/sh
# A signed test update for the stand-in: signs a program file with a test
# publisher under a test root, both made on first use and kept in DIR (never a
# real publisher's key). Writes DIR/Vandra.exe (signed), DIR/publisher.sha256
# (the thumbprint to build the program with: -DVANDRA_PUBLISHER_SHA256=...) and
# DIR/root.der (to trust in the Wine prefix's "Root" store).
# Usage: signed_update.sh DIR [PROGRAM.exe]   (without a program: only the certificates)
set -eu
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
program=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}
cd "$dir"
if [ ! -s publisher.key ] || [ ! -s publisher.pem ] || [ ! -s root.pem ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 \
    -subj "/CN=Vandra Stand-in Test Root" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout publisher.key -out publisher.csr \
    -subj "/CN=Vandra Stand-in Test Publisher" 2>/dev/null
  printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext
  openssl x509 -req -in publisher.csr -CA root.pem -CAkey root.key -CAcreateserial -out publisher.pem \
    -days 3650 -extfile leaf.ext 2>/dev/null
  rm -f root.key publisher.csr leaf.ext root.srl
  cat publisher.pem root.pem > publisher.chain.pem
  openssl x509 -in root.pem -outform DER -out root.der
  openssl x509 -in publisher.pem -outform DER | sha256sum | cut -d' ' -f1 > publisher.sha256
fi
if [ -n "$program" ]; then
  rm -f Vandra.exe
  osslsigncode sign -certs publisher.chain.pem -key publisher.key -h sha256 -n "Vandra" \
    -in "$program" -out Vandra.exe >/dev/null
  [ -s Vandra.exe ]
fi
cat publisher.sha256
