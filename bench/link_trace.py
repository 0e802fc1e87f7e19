#!/usr/bin/env python3
"""Prints the round trips of a run from a link emulator's --trace file.

For each connection: when it was accepted, each batch of requests (the
requests that reached the proxy together, and when), and when its replies
reached the client; then when the last reply byte reached the client. Times in
ms since the run's first connection; a connection accepted --gap-ms or more
after the one before begins the next run.

  link_trace.py TRACE_FILE --rtt-ms 30 [--gap-ms 250]
"""
import argparse
import collections


def runs_of(path, gap_ms):
    """The events of each run: (ms since its first connection, connection, what, size, requests)."""
    runs, origin, last_accept = [], 0.0, None
    with open(path) as lines:
        for line in lines:
            ms, connection, what, size, requests = line.split()
            ms = float(ms)
            if what == "accepted":
                if last_accept is None or ms - last_accept >= gap_ms:
                    runs.append([])
                    origin = ms
                last_accept = ms
            if runs:
                runs[-1].append((ms - origin, connection, what, int(size), int(requests)))
    return runs


def summarize(number, events, rtt_ms):
    connections = collections.OrderedDict()
    last_reply = 0.0
    for ms, connection, what, size, requests in events:
        c = connections.setdefault(connection, {"accepted": ms, "batches": [], "replies": [], "end": None})
        if what == "request":
            c["batches"].append((ms, requests))
        elif what == "reply":
            c["replies"].append((ms, requests, size))
            last_reply = max(last_reply, ms)
        elif what == "end-down":
            c["end"] = ms
    for name, c in connections.items():
        batches = ", ".join(f"{n} at {ms:.0f}" for ms, n in c["batches"] if n) or "none"
        replies = c["replies"]
        heads = sum(n for _, n, _ in replies)
        got = sum(size for _, _, size in replies)
        span = f"{replies[0][0]:.0f}-{replies[-1][0]:.0f}" if replies else "-"
        end = f"; ended {c['end']:.0f}" if c["end"] is not None else ""
        print(f"link trace, run {number}: connection accepted at {c['accepted']:.0f} ms; requests {batches}; "
              f"{heads} replies, {got / 1024:.0f} KiB, reaching the client at {span} ms{end}")
    print(f"link trace, run {number}: last reply byte at the client {last_reply:.0f} ms after the first connection "
          f"({last_reply / rtt_ms:.1f} round trips of {rtt_ms:.0f} ms)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trace")
    parser.add_argument("--rtt-ms", type=float, default=30.0)
    parser.add_argument("--gap-ms", type=float, default=250.0)
    args = parser.parse_args()
    for number, events in enumerate(runs_of(args.trace, args.gap_ms), 1):
        summarize(number, events, args.rtt_ms)


if __name__ == "__main__":
    main()
