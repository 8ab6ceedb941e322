#!/usr/bin/env python3
"""A TCP proxy that cuts connections the way a network does.

It listens on --listen for each of --ports (single ports and ranges: the FTP control ports and
the servers' passive ranges) and relays every connection to the same port on --server, so that
the FTP dialogue passes unchanged, TLS included (the servers name the proxy's address in their
passive replies). With --cut-every MIN-MAX, each time that many bytes (drawn anew after every
cut) have passed through it in all, it cuts one of the open connections, drawn at random,
control or data: with a reset (RST to both ends) or with an orderly close (FIN to both ends,
after which whatever either end still sends is read and dropped, so a server may take a cut
upload for the end of the file, and a client may take a cut download for one). Every cut is a
line on standard output. Stops on SIGTERM or SIGINT.
"""
import argparse
import asyncio
import random
import signal
import socket
import struct
import sys

DRAIN_AFTER_CUT = 30.0  # seconds a cut connection may go on sending before it is dropped
CONNECT_TIMEOUT = 5.0


class Relay:
    def __init__(self, proxy, port, client, server):
        self.proxy, self.port = proxy, port
        self.client, self.server = client, server  # (reader, writer) each
        self.cut = False

    def describe(self):
        kind = "control" if self.port in self.proxy.control_ports else "data"
        return f"{kind} connection on port {self.port}"

    def reset(self):
        self.cut = True
        for _, writer in (self.client, self.server):
            sock = writer.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.transport.abort()

    def close_orderly(self):
        self.cut = True
        for _, writer in (self.client, self.server):
            if writer.can_write_eof() and not writer.is_closing():
                try:
                    writer.write_eof()
                except OSError:
                    pass
        asyncio.get_running_loop().call_later(DRAIN_AFTER_CUT, self.drop)

    def drop(self):
        for _, writer in (self.client, self.server):
            writer.transport.abort()

    async def pump(self, reader, writer):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if self.cut:
                    continue
                writer.write(data)
                await writer.drain()
                self.proxy.carried(len(data))
            if not self.cut and writer.can_write_eof() and not writer.is_closing():
                writer.write_eof()
        except (OSError, RuntimeError):
            self.drop()

    async def run(self):
        self.proxy.open.add(self)
        try:
            await asyncio.gather(self.pump(self.client[0], self.server[1]),
                                 self.pump(self.server[0], self.client[1]))
        finally:
            self.proxy.open.discard(self)
            self.drop()


class Proxy:
    def __init__(self, args):
        self.args = args
        self.control_ports = set(args.control)
        self.open = set()
        self.random = random.Random(args.seed)
        self.cuts = 0
        self.next_cut = self.draw()
        self.moved = 0

    def draw(self):
        if not self.args.cut_every:
            return None
        low, high = self.args.cut_every
        return self.random.randint(low, high)

    def carried(self, count):
        if self.next_cut is None:
            return
        self.moved += count
        if self.moved < self.next_cut:
            return
        self.moved = 0
        self.next_cut = self.draw()
        candidates = sorted((r for r in self.open if not r.cut), key=id)
        if not candidates:
            return
        victim = self.random.choice(candidates)
        self.cuts += 1
        how = self.random.choice(["reset", "close"])
        print(f"cut {self.cuts}: {how} of a {victim.describe()}", flush=True)
        victim.reset() if how == "reset" else victim.close_orderly()

    async def accept(self, port, reader, writer):
        try:
            server = await asyncio.wait_for(
                asyncio.open_connection(self.args.server, port), CONNECT_TIMEOUT)
        except (OSError, asyncio.TimeoutError):
            writer.transport.abort()
            return
        await Relay(self, port, (reader, writer), server).run()

    async def serve(self):
        listeners = []
        for port in self.args.ports:
            listeners.append(await asyncio.start_server(
                lambda r, w, p=port: self.accept(p, r, w), self.args.listen, port,
                reuse_address=True))
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        print("listening", flush=True)
        await stop.wait()
        for listener in listeners:
            listener.close()
        for relay in list(self.open):
            relay.drop()


def ports(text):
    found = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        found.extend(range(int(low), int(high or low) + 1))
    return found


def span(text):
    low, _, high = text.partition("-")
    return int(low), int(high or low)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--server", default="127.0.0.1")
    parser.add_argument("--control", type=ports, required=True, help="the control ports")
    parser.add_argument("--data", type=ports, required=True, help="the passive ports")
    parser.add_argument("--cut-every", type=span, help="bytes between cuts, MIN-MAX")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    args.ports = args.control + args.data
    asyncio.run(Proxy(args).serve())


if __name__ == "__main__":
    sys.exit(main())
