#!/usr/bin/env python3
"""A fast loopback file server for the download benchmarks (standard library only).

Serves N deterministic files of mixed sizes under /f/<i>.bin over HTTP/1.1
keep-alive, the list of them at /list ("path size" lines), and one large body
at /big.bin. Headers and body leave in one write with TCP_NODELAY, so delayed
acknowledgements never stall a kept-alive connection.
"""
import argparse
import math
import random
import socketserver
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


def sizes(count, seed=7):
    rng = random.Random(seed)
    # Log-uniform between 1 KiB and 1 MiB: many small files, some large ones.
    return [int(math.exp(rng.uniform(math.log(1024), math.log(1024 * 1024)))) for _ in range(count)]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        if self.path == "/list":
            body = "".join(f"/f/{i}.bin {n}\n" for i, n in enumerate(server.sizes)).encode()
        elif self.path == "/big.bin":
            body = server.block(server.big_size)
        elif self.path.startswith("/f/") and self.path.endswith(".bin"):
            try:
                index = int(self.path[3:-4])
                body = server.block(server.sizes[index], index)
            except (ValueError, IndexError):
                body = None
        else:
            body = None
        if body is None:
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        head = f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\nContent-Type: application/octet-stream\r\n\r\n"
        self.wfile.write(head.encode() + body)


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True

    def __init__(self, address, count, big_mib):
        super().__init__(address, Handler)
        self.sizes = sizes(count)
        self.big_size = big_mib * 1024 * 1024
        rng = random.Random(11)
        self.pattern = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 17 * 16  # 17 MiB

    def block(self, size, offset=0):
        start = (offset * 4099) % (1 << 16)
        out = bytearray()
        while len(out) < size:
            take = min(size - len(out), len(self.pattern) - start)
            out += self.pattern[start:start + take]
            start = 0
        return bytes(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--big-mib", type=int, default=100)
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), args.files, args.big_mib)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
