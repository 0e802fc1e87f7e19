#!/usr/bin/env python3
"""A loopback proxy that behaves like a long-distance link (standard library only).

Every byte is delayed by half the round-trip time in each direction, and each
direction is a bottleneck of the given bandwidth shared by all connections
through the proxy: a chunk leaves the bottleneck when the chunks before it
have, then travels for half the round trip. Chunks are never held back for
the replies to earlier requests, so bytes sent back to back stay back to back,
pipelined or on parallel connections. A new connection costs one round trip
before its first bytes move, as a TCP handshake does.

  link_emulator.py --listen 127.0.0.5:80 --target 127.0.0.1:8123 --rtt-ms 30 --mbit 100

Prints the port it listens on, then serves until killed. With --trace FILE it
also writes when each connection was accepted, when request bytes reached the
proxy (and how many requests began in them) and when reply bytes reached the
client, in milliseconds since the first connection: the round trips of a run.
"""
import argparse
import collections
import socket
import sys
import threading
import time


class Trace:
    """Events of every connection, one line each: "ms connection event bytes requests"."""

    def __init__(self, path):
        self.out = open(path, "w", buffering=1) if path else None
        self.lock = threading.Lock()
        self.origin = None
        self.connections = 0

    def connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def event(self, connection, what, size=0, requests=0):
        if not self.out:
            return
        with self.lock:
            now = time.monotonic()
            if self.origin is None:
                self.origin = now
            self.out.write(f"{(now - self.origin) * 1000:.1f} {connection} {what} {size} {requests}\n")

CHUNK = 16 * 1024
# Bytes a direction of one connection may hold before the proxy stops reading
# from its sender: the link's buffer, so a fast sender cannot fill memory.
HOLD_LIMIT = 4 * 1024 * 1024


class Bottleneck:
    """One direction of the link: serialises chunks at the given bandwidth."""

    def __init__(self, bytes_per_second):
        self.bytes_per_second = bytes_per_second
        self.free_at = 0.0
        self.lock = threading.Lock()

    def leave_time(self, size, arrived):
        with self.lock:
            start = max(arrived, self.free_at)
            self.free_at = start + size / self.bytes_per_second
            return self.free_at


class Direction:
    """Carries one direction of one connection: a reader and a writer thread."""

    def __init__(self, source, sink, bottleneck, delay, ready_at, trace=None, connection=0, upward=False):
        self.source, self.sink = source, sink
        self.trace, self.connection, self.upward = trace, connection, upward
        self.bottleneck, self.delay, self.ready_at = bottleneck, delay, ready_at
        self.queue = collections.deque()
        self.held = 0
        self.cond = threading.Condition()
        self.ended = False

    def start(self):
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.write, daemon=True).start()

    def read(self):
        try:
            while True:
                data = self.source.recv(CHUNK)
                if not data:
                    break
                if self.trace and self.upward:
                    self.trace.event(self.connection, "request", len(data), data.count(b"GET "))
                arrived = max(time.monotonic(), self.ready_at)
                due = self.bottleneck.leave_time(len(data), arrived) + self.delay
                with self.cond:
                    while self.held > HOLD_LIMIT:
                        self.cond.wait()
                    self.queue.append((due, data))
                    self.held += len(data)
                    self.cond.notify_all()
        except OSError:
            pass
        with self.cond:
            # The end of the stream travels like the bytes before it.
            self.queue.append((time.monotonic() + self.delay, None))
            self.cond.notify_all()

    def write(self):
        while True:
            with self.cond:
                while not self.queue:
                    self.cond.wait()
                due, data = self.queue[0]
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            with self.cond:
                self.queue.popleft()
                if data is not None:
                    self.held -= len(data)
                self.cond.notify_all()
            if data is None:
                if self.trace:
                    self.trace.event(self.connection, "end-up" if self.upward else "end-down")
                try:
                    self.sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            try:
                self.sink.sendall(data)
            except OSError:
                return
            if self.trace and not self.upward:
                self.trace.event(self.connection, "reply", len(data), data.count(b"HTTP/1.1 "))


def serve(args):
    listen_host, listen_port = args.listen.rsplit(":", 1)
    target_host, target_port = args.target.rsplit(":", 1)
    target = (target_host, int(target_port))
    rate = args.mbit * 1e6 / 8
    up, down = Bottleneck(rate), Bottleneck(rate)
    half = args.rtt_ms / 2000.0
    trace = Trace(args.trace)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((listen_host, int(listen_port)))
    listener.listen(128)
    print(listener.getsockname()[1], flush=True)
    sys.stdout.close()
    def carry(client, accepted, connection):
        try:
            server = socket.create_connection(target)
        except OSError:
            client.close()
            return
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The handshake's round trip: nothing moves before it is over.
        ready = accepted + 2 * half
        Direction(client, server, up, half, ready, trace, connection, True).start()
        Direction(server, client, down, half, ready, trace, connection).start()

    while True:
        client, _ = listener.accept()
        accepted = time.monotonic()
        connection = trace.connection()
        trace.event(connection, "accepted")
        # Set up apart: the handshakes of connections made together overlap,
        # as on a real link, instead of each waiting for the set-up of the last.
        threading.Thread(target=carry, args=(client, accepted, connection), daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--listen", default="127.0.0.1:0")
    parser.add_argument("--target", required=True)
    parser.add_argument("--rtt-ms", type=float, default=30.0)
    parser.add_argument("--mbit", type=float, default=100.0)
    parser.add_argument("--trace", help="file for the events of every connection")
    serve(parser.parse_args())


if __name__ == "__main__":
    main()
