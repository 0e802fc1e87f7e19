#!/usr/bin/env python3
"""A fast loopback file server for the download benchmarks (standard library only).

Serves N deterministic files of mixed sizes under /f/<i>.bin over HTTP/1.1
keep-alive, the list of them at /list ("path size" lines), and one large body
at /big.bin. The same files also form a published plug-in area: a manifest at
/Plugin/KingSoft/Config.ini naming plug-ins of 20 files each, served under
/Plugin/KingSoft/Interface/P<k>/<i>.bin. Headers and body leave in one write with TCP_NODELAY, so delayed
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
        elif self.path == "/Plugin/KingSoft/Config.ini":
            body = server.manifest()
        elif self.path.startswith("/Plugin/KingSoft/Interface/P") and self.path.endswith(".bin"):
            try:
                index = int(self.path.rsplit("/", 1)[1][:-4])
                body = server.block(server.sizes[index], index)
            except (ValueError, IndexError):
                body = None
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

    def manifest(self):
        lines = ["; \u9526\u51fd", "[interface]"]
        plugins = (len(self.sizes) + 19) // 20
        lines += [f"P{k}=1.0/Plugin {k}/bench/bench" for k in range(plugins)]
        for k in range(plugins):
            files = range(k * 20, min(len(self.sizes), k * 20 + 20))
            lines.append(f"[P{k}]")
            lines.append(f"num={len(files)}")
            lines += [f"P{k}{n + 1}=P{k}\\{i}.bin" for n, i in enumerate(files)]
        return ("\r\n".join(lines) + "\r\n").encode("gbk")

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
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--big-mib", type=int, default=100)
    args = parser.parse_args()
    server = Server((args.bind, args.port), args.files, args.big_mib)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
