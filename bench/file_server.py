#!/usr/bin/env python3
"""A fast loopback file server for the download benchmarks (standard library only).

Serves N deterministic files of mixed sizes under /f/<i>.bin over HTTP/1.1
keep-alive, the list of them at /list ("path size" lines), and one large body
at /big.bin. The same files also form a published plug-in area: a manifest at
/Plugin/KingSoft/Config.ini naming plug-ins of 20 files each, served under
/Plugin/KingSoft/Interface/P<k>/<i>.bin; with --info-ini each plug-in also
has its descriptor P<k>/info.ini, listed first as manifests have it. Headers
and body leave in one call with TCP_NODELAY, so delayed acknowledgements never
stall a kept-alive connection.

With --validators every file of the area carries an ETag and a Last-Modified
and a conditional request for an unchanged file gets a 304 without a body, as
nginx answers. The area then has versions, chosen with /bench/version/<n>
(1 at start): each publishes every plug-in anew (its info.ini names n.0),
and one file in ten differs from the version before (two contents, taken in
turn). /bench/count answers, and starts anew, the bytes the area's replies
sent since the last count ("sent", every byte of every reply), and what had
to move ("needed": the manifest, the bodies of the files that differ from the
version before, and one head per file asked for);
/bench/crc lists "path size crc32" of every file of the current version.
"""
import threading
import zlib
import argparse
import math
import random
import socketserver
import sys


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def sizes(count, seed=7):
    rng = random.Random(seed)
    # Log-uniform between 1 KiB and 1 MiB: many small files, some large ones.
    return [log_uniform(rng, 1024, 1024 * 1024) for _ in range(count)]


def plugin_sizes():
    """1,000 files drawn once like the files of real plug-ins: about seven in ten
    Lua scripts and INI files of 1 to 16 KiB, the rest pictures and data up to
    1 MiB (71.8 MiB in all, median 7.5 KiB). Fixed: the same seed and draw every run."""
    rng = random.Random(27)
    return [log_uniform(rng, 1024, 16 * 1024) if rng.random() < 0.73 else log_uniform(rng, 16 * 1024, 1024 * 1024)
            for _ in range(1000)]


class Handler(socketserver.StreamRequestHandler):
    """HTTP/1.1 keep-alive with the least work per request: the request line,
    a scan of the header lines for "Connection: close", and the body sent from
    the shared pattern without copying. Parsing every header in Python would
    cost more than the client being measured, and more for clients that send
    more headers."""
    disable_nagle_algorithm = True

    def handle(self):
        while True:
            line = self.rfile.readline(65537)
            parts = line.split()
            if len(parts) < 2:
                return
            close = len(parts) > 2 and parts[2] == b"HTTP/1.0"
            match = since = None
            while True:
                header = self.rfile.readline(65537)
                if header in (b"\r\n", b"\n", b""):
                    break
                if header[:11].lower() == b"connection:" and b"close" in header.lower():
                    close = True
                elif header[:3].lower() == b"if-":
                    name, _, value = header.partition(b":")
                    if name.lower() == b"if-none-match":
                        match = value.strip().decode("latin-1")
                    elif name.lower() == b"if-modified-since":
                        since = value.strip().decode("latin-1")
            if not header:
                return
            path = parts[1].decode("latin-1")
            if path.startswith("/bench/"):
                self.send(*self.server.control(path))
            else:
                self.answer(path, match, since)
            if close:
                return

    def answer(self, path, match, since):
        server = self.server
        body = server.body(path)
        if body is None:
            self.send(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", b"")
            return
        validators = ""
        if server.validators:
            etag, modified = server.validators_of(path, len(body))
            validators = f"ETag: {etag}\r\nLast-Modified: {modified}\r\n"
            # nginx: If-None-Match decides alone; a date must equal the file's exactly.
            unchanged = match == etag if match is not None else since == modified
            if unchanged:
                head = ("HTTP/1.1 304 Not Modified\r\nServer: nginx\r\nDate: " + server.date + "\r\n" +
                        validators + "Connection: keep-alive\r\n\r\n").encode()
                server.count(path, len(head), 0)
                self.send(head, b"")
                return
        head = (f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\nContent-Type: application/octet-stream\r\n"
                f"{validators}\r\n").encode()
        server.count(path, len(head), len(body))
        self.send(head, body)

    def send(self, head, body):
        # Head and body leave in one call (one segment for small files).
        parts = [memoryview(head), memoryview(body)]
        while parts:
            sent = self.request.sendmsg(parts)
            while parts and sent >= len(parts[0]):
                sent -= len(parts[0])
                parts.pop(0)
            if parts:
                parts[0] = parts[0][sent:]


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, count, big_mib, mix="spread", info_ini=False, validators=False):
        super().__init__(address, Handler)
        self.info_ini = info_ini
        self.validators = validators
        self.version = 1
        self.date = "Fri, 18 Dec 2026 04:00:00 GMT"
        self.lock = threading.Lock()
        self.sent = 0
        self.heads = {}  # path -> the head of its last reply, since the last count
        self.sizes = plugin_sizes() if mix == "plugins" else sizes(count)
        self.big_size = big_mib * 1024 * 1024
        rng = random.Random(11)
        self.pattern = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 17 * 16  # 17 MiB

    def changed(self, index):
        """Whether file index differs between the versions: one in ten."""
        return index % 10 == 3

    def file_version(self, path):
        """The version of the file's content: the area's version for an info.ini, 1 or 2 in turn for a
        file that changes, 1 for the rest."""
        if not path.startswith("/Plugin/KingSoft/Interface/"):
            return 1
        if path.endswith("/info.ini"):
            return self.version
        return 2 - self.version % 2 if self.changed_path(path) else 1

    def differs(self, path):
        """Whether the file differs from the version before."""
        return self.version > 1 and (path.endswith("/info.ini") or self.changed_path(path))

    def changed_path(self, path):
        try:
            return path.endswith(".bin") and self.changed(int(path.rsplit("/", 1)[1][:-4]))
        except ValueError:
            return False

    def validators_of(self, path, size):
        version = self.file_version(path)
        return (f'"{version:x}{zlib.crc32(path.encode()):08x}-{size:x}"',
                f"Mon, {version:02d} Dec 2025 10:00:00 GMT")

    def count(self, path, head, body):
        with self.lock:
            self.sent += head + body
            self.heads[path] = head

    def needed(self):
        """The manifest, the bodies of the files that differ from version 1 and one head per file asked for."""
        total = sum(self.heads.values())
        for path in self.heads:
            if path == "/Plugin/KingSoft/Config.ini" or self.differs(path):
                total += len(self.body(path))
        return total

    def control(self, path):
        text = ""
        if path.startswith("/bench/version/"):
            self.version = int(path.rsplit("/", 1)[1])
        elif path == "/bench/count":
            with self.lock:
                text = f"sent {self.sent} needed {self.needed()} replies {len(self.heads)}\n"
                self.sent = 0
                self.heads = {}
        elif path == "/bench/crc":
            lines = []
            plugins = (len(self.sizes) + 19) // 20
            for k in range(plugins):
                names = (["info.ini"] if self.info_ini else []) + [
                    f"{i}.bin" for i in range(k * 20, min(len(self.sizes), k * 20 + 20))]
                for name in names:
                    body = self.body(f"/Plugin/KingSoft/Interface/P{k}/{name}")
                    lines.append(f"P{k}\\{name} {len(body)} {zlib.crc32(body)}")
            text = "\n".join(lines) + "\n"
        body = text.encode()
        return f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n".encode(), body

    def manifest(self):
        lines = ["; \u9526\u51fd", "[interface]"]
        plugins = (len(self.sizes) + 19) // 20
        lines += [f"P{k}={self.version}.0/Plugin {k}/bench/bench" for k in range(plugins)]
        for k in range(plugins):
            files = range(k * 20, min(len(self.sizes), k * 20 + 20))
            names = ([f"P{k}\\info.ini"] if self.info_ini else []) + [f"P{k}\\{i}.bin" for i in files]
            lines.append(f"[P{k}]")
            lines.append(f"num={len(names)}")
            lines += [f"P{k}{n + 1}={name}" for n, name in enumerate(names)]
        return ("\r\n".join(lines) + "\r\n").encode("gbk")

    def body(self, path):
        if path == "/list":
            return "".join(f"/f/{i}.bin {n}\n" for i, n in enumerate(self.sizes)).encode()
        if path == "/Plugin/KingSoft/Config.ini":
            return self.manifest()
        if path == "/big.bin":
            return self.block(self.big_size)
        if self.info_ini and path.startswith("/Plugin/KingSoft/Interface/P") and path.endswith("/info.ini"):
            plugin = path.split("/")[-2]
            return f"[{plugin}]\r\nname=Plugin {plugin[1:]}\r\nVuri_version={self.version}.0\r\n".encode("gbk")
        if path.startswith("/Plugin/KingSoft/Interface/P") and path.endswith(".bin"):
            name = path.rsplit("/", 1)[1][:-4]
        elif path.startswith("/f/") and path.endswith(".bin"):
            name = path[3:-4]
        else:
            return None
        try:
            index = int(name)
            # A changed file of version 2: the same size, other bytes.
            shift = 7919 if path.startswith("/Plugin/") and self.file_version(path) == 2 else 0
            return self.block(self.sizes[index], index + shift)
        except (ValueError, IndexError):
            return None

    def block(self, size, offset=0):
        start = (offset * 4099) % (1 << 16)
        if start + size <= len(self.pattern):
            return memoryview(self.pattern)[start:start + size]  # no copy for the plug-in files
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
    # spread: --files files of 1 KiB to 1 MiB (144 KiB on average); plugins:
    # the fixed mix of plug-in files (--files is ignored)
    parser.add_argument("--mix", choices=("spread", "plugins"), default="spread")
    parser.add_argument("--info-ini", action="store_true", help="each plug-in has its info.ini, listed first")
    parser.add_argument("--validators", action="store_true",
                        help="ETag and Last-Modified, 304 to conditional requests, two versions of the area")
    args = parser.parse_args()
    server = Server((args.bind, args.port), args.files, args.big_mib, args.mix, args.info_ini, args.validators)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
