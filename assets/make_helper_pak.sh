#!/usr/bin/env bash
# Makes the helper package carried as resource 300: 9,966 bytes in the client's
# package layout, beginning with "PACK". The real content belongs to the game
# side; this one is a placeholder of the same size and header, the same bytes
# on every run (a SHA-256 counter stream after a fixed header).
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import hashlib, struct
size = 9966
header = b"PACK" + struct.pack("<IIII", 1, 0, 32, size) + b"Vandra helper\0\0\0"
assert len(header) == 36
body = bytearray()
counter = 0
while len(header) + len(body) < size:
    body += hashlib.sha256(b"vandra-helper-package-%d" % counter).digest()
    counter += 1
data = (header + body)[:size]
with open("helper_package.pak", "wb") as f:
    f.write(data)
PY
