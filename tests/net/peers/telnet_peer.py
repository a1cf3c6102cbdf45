#!/usr/bin/env python3
"""Scripted telnet host for the network tests.

Usage: telnet_peer.py SCENARIO [PORT] [--received FILE] [--wait SECONDS] [--gap MS]
Listens on 127.0.0.1 (PORT, default any free port), prints "PORT <n>" and
serves one connection with the scenario. Exit 0 when the terminal answered
exactly as expected, 1 with the reason on stderr otherwise, 77 when the port
cannot be bound. Every wait is bounded.

--received FILE  every byte the terminal sends is appended to FILE as it
                 arrives (the file is emptied first), so that a test can look
                 at it while the peer still runs.
--wait SECONDS   how long split_prompt waits for the terminal to close
                 (default 10).
--gap MS         split_prompt: pause between its two sends (default 0).

Scenario split_prompt: the negotiation of a telnet server (IAC DO TTYPE,
IAC WILL ECHO, IAC WILL SGA) in one send, then at once, in a separate send
and so in its own TCP segment, the text "login: ". Then everything the
terminal sends is taken (and recorded with --received) until it closes the
connection (exit 0) or the wait ends (exit 1). It expects nothing: the test
looks at the terminal's screen and at the recorded bytes.
"""
import argparse
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR, NOP = 255, 254, 253, 252, 251, 250, 240, 239, 241
TIMEOUT = 10.0


class Fail(Exception):
    pass


class Peer:
    def __init__(self, conn, options):
        self.conn = conn
        self.options = options
        self.pending = b""
        self.record = None
        if options.received:
            self.record = open(options.received, "wb")

    def send(self, data):
        self.conn.sendall(bytes(data))

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Fail("timed out")
        self.conn.settimeout(left)
        try:
            chunk = self.conn.recv(65536)
        except socket.timeout:
            raise Fail("timed out")
        if not chunk:
            raise Fail("connection closed")
        self._keep(chunk)
        return chunk

    def _keep(self, chunk):
        if self.record:
            self.record.write(chunk)
            self.record.flush()

    def close(self):
        if self.record:
            self.record.close()
            self.record = None

    def take_until_closed(self, seconds):
        """Takes what arrives until the terminal closes; Fail after seconds."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Fail("the terminal did not close within %g s" % seconds)
            self.conn.settimeout(left)
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                return
            if not chunk:
                return
            self._keep(chunk)

    def expect(self, want, what=""):
        want = bytes(want)
        deadline = time.monotonic() + TIMEOUT
        try:
            while len(self.pending) < len(want):
                self.pending += self._fill(deadline)
        except Fail as e:
            raise Fail("%s: %s; wanted %r, got %r" % (what, e, want, self.pending))
        got, self.pending = self.pending[: len(want)], self.pending[len(want):]
        if got != want:
            raise Fail("%s: wanted %r, got %r" % (what, want, got))

    def expect_first_chunk(self, want, what=""):
        """The first arrival holds the whole of `want` (sent in one piece)."""
        want = bytes(want)
        if self.pending:
            raise Fail("%s: bytes arrived early: %r" % (what, self.pending))
        self.pending = self._fill(time.monotonic() + TIMEOUT)
        if len(self.pending) < len(want):
            raise Fail("%s: record came in pieces, first %r" % (what, self.pending))
        self.expect(want, what)

    def expect_quiet(self, seconds, what=""):
        self.conn.settimeout(seconds)
        try:
            chunk = self.conn.recv(65536)
        except socket.timeout:
            chunk = None
        if chunk is not None or self.pending:
            raise Fail("%s: unexpected %r" % (what, self.pending + (chunk or b"<closed>")))


def ttype_is(name):
    return bytes([IAC, SB, 24, 0]) + name.encode() + bytes([IAC, SE])


def scenario_telnet(p):
    p.send([IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31, IAC, DO, 99, IAC, SB, 24, 1, IAC, SE])
    p.expect([IAC, WILL, 24, IAC, DO, 3, IAC, WONT, 31, IAC, WONT, 99] + list(ttype_is("DEC-VT220")),
             "negotiation")
    p.send(b"Hello " + bytes([IAC, IAC]) + b"x" + bytes([IAC, NOP]) + b"\r\nTYPE>")
    p.expect(b"a" + bytes([IAC, IAC]) + b"b\r", "typed line with 255")
    p.send([IAC, DO, 25])
    p.expect([IAC, WILL, 25], "end of record")
    p.send(b"REC>")
    p.expect_first_chunk(b"AB\r" + bytes([IAC, EOR]), "first record")
    p.expect(b"C\r" + bytes([IAC, EOR]), "second record")
    p.send([IAC, DONT, 25])
    p.expect([IAC, WONT, 25], "end of record off")
    p.send(b"BYE")


def scenario_echo_port(p):
    # Not a telnet port: 255 and the rest are plain data both ways.
    p.send(b"A" + bytes([IAC, DO, 24]) + b"B")
    p.expect([IAC], "typed 255 once")
    p.expect_quiet(0.5, "no replies, no doubling")
    p.send(b"END")


def scenario_tn3270(p):
    e = lambda text: text.encode("cp037")
    p.send([IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, WILL, 25, IAC, DO, 25, IAC, WILL, 0, IAC, DO, 0])
    p.expect([IAC, WILL, 24] + list(ttype_is("IBM-3278-2")) + [IAC, DO, 25, IAC, WILL, 25, IAC, DO, 0, IAC, WILL, 0],
             "negotiation")
    p.send(e("READY") + bytes([IAC, IAC]) + bytes([IAC, EOR]) + e(">"))
    # The terminal types "logon \x9f\r": Latin-1 0x9F is host code 0xFF.
    p.expect_first_chunk(e("logon ") + bytes([IAC, IAC]) + e("\r") + bytes([IAC, EOR]), "record")
    p.send(e("DONE"))


def scenario_bulk_close(p):
    # Everything sent just before the close must still reach the terminal,
    # also more than the socket holds for the program at a time (4 MiB):
    # the rest waits in the system until the program takes it.
    period = bytes((i * 7) % 251 for i in range(251))
    size = 6000000
    p.send((period * (size // 251 + 1))[:size] + b"<END>")


def scenario_split_prompt(p):
    # A telnet server's opening: the prompt text follows the negotiation in a
    # segment of its own, while the terminal is still busy with the first.
    p.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    p.send([IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3])
    if p.options.gap > 0:
        time.sleep(p.options.gap / 1000.0)
    p.send(b"login: ")
    p.take_until_closed(p.options.wait)


SCENARIOS = {
    "telnet": scenario_telnet,
    "echo_port": scenario_echo_port,
    "tn3270": scenario_tn3270,
    "bulk_close": scenario_bulk_close,
    "split_prompt": scenario_split_prompt,
}


def parse_options(argv):
    parser = argparse.ArgumentParser(description="Scripted telnet host on 127.0.0.1.")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("port", nargs="?", type=int, default=0)
    parser.add_argument("--received", metavar="FILE", help="append every byte received to FILE")
    parser.add_argument("--wait", metavar="SECONDS", type=float, default=TIMEOUT,
                        help="split_prompt: wait at most this long for the terminal to close")
    parser.add_argument("--gap", metavar="MS", type=float, default=0.0,
                        help="split_prompt: pause between the negotiation and the prompt")
    options = parser.parse_args(argv)
    options.wait = min(max(options.wait, 0.1), 600.0)
    options.gap = min(max(options.gap, 0.0), 10000.0)
    return options


def main():
    options = parse_options(sys.argv[1:])
    scenario = SCENARIOS[options.scenario]
    port = options.port
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        server.bind(("127.0.0.1", port))
    except OSError as e:
        print("cannot bind port %d: %s" % (port, e), file=sys.stderr)
        return 77
    server.listen(1)
    print("PORT %d" % server.getsockname()[1], flush=True)
    server.settimeout(TIMEOUT)
    try:
        conn, _ = server.accept()
    except socket.timeout:
        print("no connection", file=sys.stderr)
        return 1
    server.close()
    peer = Peer(conn, options)
    try:
        scenario(peer)
    except Fail as e:
        print(str(e), file=sys.stderr)
        return 1
    finally:
        peer.close()
        conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
