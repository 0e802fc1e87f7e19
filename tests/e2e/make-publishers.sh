#!/bin/sh
# Throw-away signing identities for the self-update end-to-end test, made once
# per build folder when the build is configured: a test root, the test
# publisher the test builds are pinned to, and another publisher under the same
# root. The leaves' keys stay (the test signs with them); the root's key is
# dropped once both are issued. Writes publisher.sha256, the thumbprint of the
# publisher's DER certificate, last, so that its presence means complete.
# Usage: make-publishers.sh DIR
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
days=3650
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days $days \
  -subj "/CN=Vandra End-to-End Test Root" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext
for leaf in publisher other; do
  openssl req -newkey rsa:2048 -nodes -keyout $leaf.key -out $leaf.csr \
    -subj "/CN=Vandra End-to-End $leaf" 2>/dev/null
  openssl x509 -req -in $leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -out $leaf.pem -days $days \
    -extfile leaf.ext 2>/dev/null
  cat $leaf.pem root.pem > $leaf.chain.pem
done
openssl x509 -in root.pem -outform DER -out root.der
rm -f root.key root.srl ./*.csr leaf.ext
openssl x509 -in publisher.pem -outform DER | sha256sum | cut -d' ' -f1 > publisher.sha256.part
mv publisher.sha256.part publisher.sha256
