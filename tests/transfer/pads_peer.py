#!/usr/bin/env python3
"""The switch's side of a PADS session, for the tests.

It plays the switch's prompt until the PAD login (PAD, "PASSWORD:" and ETX,
the password), then answers PADS frames from a file store: the switch file
device D, file F is STORE/D_F.bin. EXIT returns to the prompt.

Lines:  --pty PATH              the peer's end of a socat pty pair
        --listen PORT           a plain TCP port (0: any; "PORT n" is printed)
        --listen PORT --telnet  the same with telnet: 255 doubled both ways,
                                negotiations taken out, IAC NOP before replies

Faults: --fault KIND@TYPE#N (N: the N-th request of that frame type, counting
retries; "*": every one). KIND is
        checksum  the reply's checksum is damaged
        length    the reply says 65 data bytes
        refuse    the header is refused with 0x0F
        drop      no reply at all
        slow      the reply comes after the time-out
        noack     no ACK (the request is not taken)
        late      the reply before is sent again just before the ACK
        stale     the reply before of the same type is sent again after the
                  request, before its own reply
        early     a get block reply says "last sub-block" (status 1) though
                  more of the block follows
        hangup    the line is closed instead of the reply
        badack    a frame header with a bad length comes before the ACK
        noise     bytes that are no frame come before the reply
        status=C  the reply carries status C (and no data change)

A request whose rest does not end in ETX, or does not come, is taken for a
new start at its first STX: after a header the terminal did not see taken
(status 33) the terminal sends the header again.

ESC outside a frame before a link was made (a failed link) leaves PADS for
the prompt.

A reply whose sender is told it was lost (ETX outside a frame, or a negative
frame of type 1) is undone: the next read block serves the same block again,
the last load chunk or written block is taken back.
"""

import argparse
import os
import select
import signal
import socket
import sys
import time

STX, ETX, ACK, REFUSED = 0x02, 0x03, 0x06, 0x0F
IAC, SB, SE, NOP = 255, 250, 240, 241
TIMEOUTS = {0: 15, 1: 15, 3: 15, 4: 35, 5: 35, 7: 35, 14: 35, 6: 6, 8: 6, 9: 6, 12: 8, 13: 8}


def log(*a):
    print("peer:", *a, file=sys.stderr, flush=True)


class Line:
    """Bytes to and from the terminal, with telnet when asked."""

    def __init__(self, fd=None, sock=None, telnet=False):
        self.fd, self.sock, self.telnet = fd, sock, telnet
        self.pending = bytearray()
        self.tstate = 0  # 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB

    def fileno(self):
        return self.fd if self.fd is not None else self.sock.fileno()

    def raw_write(self, data):
        if self.fd is not None:
            view = memoryview(bytes(data))
            while view:
                n = os.write(self.fd, view)
                view = view[n:]
        else:
            self.sock.sendall(bytes(data))

    def write(self, data):
        if self.telnet:
            data = bytes(data).replace(b"\xff", b"\xff\xff")
        self.raw_write(data)

    def _fill(self, timeout):
        r, _, _ = select.select([self.fileno()], [], [], timeout)
        if not r:
            return False
        chunk = os.read(self.fd, 4096) if self.fd is not None else self.sock.recv(4096)
        if not chunk:
            raise EOFError
        for b in chunk:
            if not self.telnet:
                self.pending.append(b)
            elif self.tstate == 0:
                if b == IAC:
                    self.tstate = 1
                else:
                    self.pending.append(b)
            elif self.tstate == 1:
                if b == IAC:
                    self.pending.append(IAC)
                    self.tstate = 0
                elif b in (251, 252, 253, 254):
                    self.tstate = 2
                elif b == SB:
                    self.tstate = 3
                else:
                    self.tstate = 0
            elif self.tstate == 2:
                self.tstate = 0
            elif self.tstate == 3:
                if b == IAC:
                    self.tstate = 4
            elif self.tstate == 4:
                self.tstate = 0 if b == SE else 3
        return True

    def byte(self, timeout):
        """One byte, or None after timeout seconds without one."""
        end = time.monotonic() + timeout
        while not self.pending:
            left = end - time.monotonic()
            if left <= 0 or not self._fill(left):
                if not self.pending:
                    return None
        return self.pending.pop(0)


def frame(ftype, status, data=b"", length=None, checksum_fault=False):
    body = bytes([len(data) if length is None else length, ftype, status]) + bytes(data)
    csum = (-sum(body)) & 0xFF
    if checksum_fault:
        csum ^= 0x5A
    return bytes([STX]) + body + bytes([csum, ETX])


def u16(v):
    return bytes([v & 0xFF, (v >> 8) & 0xFF])


class Switch:
    def __init__(self, line, args):
        self.line, self.args = line, args
        self.store = args.store
        self.faults = []
        for item in args.fault:
            kind, rest = item.split("@")
            ftype, nth = rest.split("#")
            self.faults.append([kind, int(ftype), nth])
        self.counts = {}
        self.improved = False
        self.undo = None
        self.linked = False
        self.last_reply = b""
        self.last_of_type = {}
        self.rfile = None  # the file being read: content, position, block
        self.wfile = None  # the file being written: key, committed, chunks

    def path(self, dev, fil):
        return os.path.join(self.store, "%d_%d.bin" % (dev, fil))

    def fault_for(self, ftype):
        n = self.counts.get(ftype, 0) + 1
        self.counts[ftype] = n
        for kind, t, nth in self.faults:
            if t == ftype and (nth == "*" or int(nth) == n):
                return kind
        return None

    # ---- the prompt

    def prompt(self):
        self.line.write(b"\r\nTSA<")
        typed = bytearray()
        armed = False
        while True:
            b = self.line.byte(3600)
            if b is None:
                continue
            if b in (13, 10):
                text = typed.decode("latin-1").strip()
                typed.clear()
                if armed:
                    if text == self.args.password:
                        log("login")
                        return
                    self.line.write(b"\r\nINVALID PASSWORD\r\nTSA<")
                    armed = False
                elif text.upper().startswith("PAD"):
                    self.line.write(b"\r\nPASSWORD:" + bytes([ETX]))
                    armed = True
                elif text:
                    self.line.write(b"\r\nUNKNOWN COMMAND\r\nTSA<")
            elif b in (8, 127):
                typed = typed[:-1]
            elif b >= 32:
                typed.append(b)

    # ---- PADS

    def pads(self):
        self.linked = False
        while True:
            b = self.line.byte(3600)
            if b is None:
                continue
            if b == ETX:
                self.take_back("etx")
                continue
            if b == 0x1B and not self.linked:
                log("escape")
                return
            if b != STX:
                continue
            hdr = bytearray()
            while len(hdr) < 3:
                c = self.line.byte(2)
                if c is None:
                    break
                hdr.append(c)
            if len(hdr) < 3:
                continue
            length, ftype, extra = hdr
            if ftype != 1:
                self.undo = None  # the reply before was taken
            fault = self.fault_for(ftype)
            if fault == "refuse":
                self.line.write(bytes([REFUSED]))
                continue
            if fault == "noack":
                continue
            if fault == "late" and self.last_reply:
                self.line.write(self.last_reply)
            if fault == "badack":
                self.line.write(bytes([STX, 65, ftype, 0, ETX]))
            self.line.write(bytes([ACK]))
            n = length
            if ftype == 12 and self.improved:
                n = extra * 64 + length
            rest = bytearray()
            while len(rest) < n + 2:
                c = self.line.byte(2)
                if c is None:
                    break
                rest.append(c)
            if len(rest) < n + 2:
                log("rest missing, type", ftype)
                self.resync(rest)
                continue
            data = bytes(rest[:n])
            if (length + ftype + extra + sum(data) + rest[n]) & 0xFF or rest[n + 1] != ETX:
                if self.resync(rest):
                    continue
                self.reply(ftype, 7, b"", None)
                continue
            if fault and fault.startswith("status="):
                self.reply(ftype, int(fault[7:]), b"", None)
                continue
            status, out = self.handle(ftype, extra, data)
            if ftype == 3 and status == 0:
                self.reply(ftype, status, out, fault)
                return
            self.reply(ftype, status, out, fault)

    def reply(self, ftype, status, data, fault):
        if fault == "drop":
            log("drop reply", ftype)
            return
        if fault == "hangup":
            log("hang up at", ftype)
            raise EOFError
        if fault == "early" and ftype == 13 and status == 0:
            status = 1
        if fault == "stale" and ftype in self.last_of_type:
            self.line.write(self.last_of_type[ftype])
        if fault == "slow":
            time.sleep(TIMEOUTS.get(ftype, 8) + 1.0)
        if self.line.telnet:
            self.line.raw_write(bytes([IAC, NOP]))
        if fault == "length":
            self.line.write(bytes([STX, 65, ftype, status, ETX]))
            return
        if fault == "noise":
            self.line.write(b"\x55\xaa\x03\x17\x06\x0f")
        out = frame(ftype, status, data, checksum_fault=(fault == "checksum"))
        self.last_reply = out
        self.last_of_type[ftype] = out
        self.line.write(out)

    def resync(self, got):
        """Bytes taken for a request's rest read again from their first STX."""
        i = bytes(got).find(bytes([STX]))
        if i < 0:
            return False
        log("new start in the rest")
        self.line.pending[0:0] = got[i:]
        return True

    def take_back(self, why):
        if self.undo:
            log("undo after", why)
            self.undo()
            self.undo = None

    def handle(self, ftype, extra, data):
        a = self.args
        if ftype == 0:
            self.linked = True
            self.improved = extra == 2 and a.load_size > 64
            if extra == 2 and (a.load_size != 64 or a.get_size != 64):
                return 0, u16(a.version) + u16(a.load_size) + u16(a.get_size)
            self.improved = False
            return 0, b""
        if ftype == 1:
            self.take_back("negative frame")
            return 0, b""
        if ftype == 3:
            return 0, b""
        if ftype in (4, 5, 7, 14):
            if len(data) < 4:
                return 6, b""
            dev, fil = data[0] | data[1] << 8, data[2] | data[3] << 8
            p = self.path(dev, fil)
            if ftype == 14:
                name = ("TSA.D%03d.F%05d" % (dev, fil)).ljust(17)[:17].encode()
                return 0, b"\x00" + name
            if ftype == 7:
                if not os.path.exists(p):
                    return 15, b"\x0a\x01"
                os.remove(p)
                return 0, b""
            if ftype == 4:
                if not os.path.exists(p):
                    return 21, b"\x00\x00\x00\x00\x0a\x02"
                with open(p, "rb") as f:
                    self.rfile = {"content": f.read(), "pos": 0, "block": b""}
                return 0, u16(a.record)
            self.wfile = {"path": p, "out": bytearray(), "chunks": {}, "seq": []}
            return 0, u16(a.record)
        if ftype == 6:
            if self.wfile:
                with open(self.wfile["path"] + ".tmp", "wb") as f:
                    f.write(self.wfile["out"])
                os.replace(self.wfile["path"] + ".tmp", self.wfile["path"])
                self.wfile = None
            self.rfile = None
            return 0, b""
        if ftype == 8:
            r = self.rfile
            want = data[0] | data[1] << 8 if len(data) >= 2 else 0
            if r is None:
                return 22, b"\x00\x00\x01\x01"
            if r["pos"] >= len(r["content"]):
                return 13, b""
            block = r["content"][r["pos"]:r["pos"] + want]
            r["pos"] += len(block)
            old = r["block"]
            r["block"] = block

            def back():
                r["pos"] -= len(block)
                r["block"] = old

            self.undo = back
            return 0, u16(len(block))
        if ftype == 13:
            r = self.rfile
            if r is None:
                return 18, b""
            size = 64  # a frame holds at most 64 data bytes
            part = r["block"][extra * size:(extra + 1) * size]
            last = (extra + 1) * size >= len(r["block"])
            return (1 if last else 0), part
        if ftype == 12:
            w = self.wfile
            if w is None:
                return 11, b"\x00\x00\x01\x01"
            if self.improved:
                w["seq"].append(bytes(data))
                self.undo = lambda: w["seq"].pop()
            else:
                old = w["chunks"].get(extra)
                w["chunks"][extra] = bytes(data)

                def back():
                    if old is None:
                        w["chunks"].pop(extra, None)
                    else:
                        w["chunks"][extra] = old

                self.undo = back
            return 0, b""
        if ftype == 9:
            w = self.wfile
            n = data[0] | data[1] << 8 if len(data) >= 2 else 0
            if w is None:
                return 11, b"\x00\x00\x01\x02"
            if self.improved:
                block = b"".join(w["seq"])
            else:
                block = b"".join(w["chunks"][k] for k in sorted(w["chunks"]))
            if len(block) != n:
                log("write block of", n, "holds", len(block))
                return 11, b"\x00\x00\x02\x01"
            w["out"] += block
            seq, chunks = w["seq"], w["chunks"]
            w["seq"], w["chunks"] = [], {}

            def back():
                del w["out"][len(w["out"]) - n:]
                w["seq"], w["chunks"] = seq, chunks

            self.undo = back
            return 0, b""
        return 5, b""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pty")
    ap.add_argument("--listen", type=int)
    ap.add_argument("--telnet", action="store_true")
    ap.add_argument("--store", required=True)
    ap.add_argument("--password", default="SECRET")
    ap.add_argument("--load-size", type=int, default=64)
    ap.add_argument("--get-size", type=int, default=64)
    ap.add_argument("--version", type=int, default=1)
    ap.add_argument("--record", type=int, default=100)
    ap.add_argument("--fault", action="append", default=[])
    ap.add_argument("--lifetime", type=float, default=600)
    args = ap.parse_args()
    signal.signal(signal.SIGALRM, lambda *_: os._exit(0))
    signal.alarm(int(args.lifetime))
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))

    if args.pty:
        import termios
        import tty
        fd = os.open(args.pty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        line = Line(fd=fd)
        print("READY", flush=True)
    else:
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", args.listen or 0))
        srv.listen(1)
        print("PORT %d" % srv.getsockname()[1], flush=True)
        conn, _ = srv.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        line = Line(sock=conn, telnet=args.telnet)
        if args.telnet:
            # Suppress go-ahead, as telnet servers offer it.
            line.raw_write(bytes([IAC, 251, 3]))

    sw = Switch(line, args)
    try:
        while True:
            sw.prompt()
            sw.pads()
            log("exit")
    except (EOFError, OSError):
        return 0


if __name__ == "__main__":
    sys.exit(main())
