#!/usr/bin/env python3
"""An FTP server on 127.0.0.1 for the FTP library's tests (pyftpdlib).

usage: ftp_peer.py MODE ROOT
Prints "PORT n" once it listens; ends when its standard input closes.
User "user", password "secret" (full rights on ROOT); anonymous may read.
Modes: unix (the library's own), win32, vms, tops20 (SYST and a fixed LIST
body in that style), masq (EPSV refused, PASV names 127.0.0.2), active
(EPSV and PASV refused), stall (SYST is never answered), hostile (a listing
of names that try to leave the folder or carry a CR), rawascii (TYPE A is
answered but the bytes go as they are, so the client's conversion shows),
dups (a listing of a/dup.txt and b/dup.txt), bytes (names, users and
passwords are bytes, not UTF-8: user "J\xfcrgen", password "p\xe4ss"),
slow (RETR trickles a 500 KiB file 1 KiB every 20 ms, from the REST
position, for aborts and resumes; SIZE tells its size), flood (SYST answers
with 5000 lines, PWD with one line of 100000 characters), short and
shortsize (a file whose name begins with "short" is announced as 20000000
bytes, in the 150 reply (short; SIZE refused) or to SIZE (shortsize), but
only 1000000 bytes are sent before the data connection closes and 226
follows; other files are served as they are), terminal (a
banner and a listing of names that carry terminal control characters: ESC
sequences, BEL, NUL, a bare CR, DEL, BS, and a backslash).
"""
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

MODE, ROOT = sys.argv[1], sys.argv[2]

BODIES = {
    "win32": ("215 WIN32",
              "drwxr-xr-x   1 owner    group               0 Jan 01 10:00 .\r\n"
              "drwxr-xr-x   1 owner    group               0 Jan 01 10:00 SUBDIR\r\n"
              "-rw-r--r--   1 owner    group             123 Jan 01 10:00 report one.txt\r\n"),
    "vms": ("215 VMS V7.3",
            "Directory DKA0:[USER]\r\n\r\n"
            "SUB.DIR;1            1/3         1-JAN-2020 10:00:00\r\n"
            "DATA.TXT;2           2/3         1-JAN-2020 10:00:00\r\n\r\n"
            "Total of 2 files.\r\n"),
    "tops20": ("215 TOPS20",
               "PS:<USER>\r\nFILE.TXT.1\r\nOTHER.DAT.3\r\n"),
    "dups": ("215 UNIX Type: L8",
             "-rw-r--r--   1 o g 6 Jan 01 10:00 a/dup.txt\r\n"
             "-rw-r--r--   1 o g 6 Jan 01 10:00 b/dup.txt\r\n"),
    "hostile": ("215 UNIX Type: L8",
                "drwxr-xr-x   1 o g 5 Jan 01 10:00 d\rDELE victim\r\n"
                "-rw-r--r--   1 o g 5 Jan 01 10:00 ../evil\r\n"
                "-rw-r--r--   1 o g 5 Jan 01 10:00 /tmp/evilabs\r\n"
                "-rw-r--r--   1 o g 5 Jan 01 10:00 bad\rDELE victim\r\n"
                "-rw-r--r--   1 o g 5 Jan 01 10:00 ..\r\n"
                "-rw-r--r--   1 o g 5 Jan 01 10:00 linked\r\n"),
    "terminal": ("215 UNIX Type: L8",
                 "-rw-r--r--   1 o g 5 Jan 01 10:00 esc \x1b]0;PWNED\x07 \x1b[31m red.txt\r\n"
                 "-rw-r--r--   1 o g 5 Jan 01 10:00 nul\x00name.txt\r\n"
                 "-rw-r--r--   1 o g 5 Jan 01 10:00 bare\rcr.txt\r\n"
                 "-rw-r--r--   1 o g 5 Jan 01 10:00 del\x7f bs\x08 back\\slash.txt\r\n"
                 "-rw-r--r--   1 o g 5 Jan 01 10:00 plain.txt\r\n"),
}


ANNOUNCED = 20000000
SENT = 1000000


def is_short(path):
    return MODE in ("short", "shortsize") and os.path.basename(path).startswith("short")


# The file every RETR of the slow mode sends, whatever its name: 500 KiB,
# from the REST position on.
SLOW = bytes((i * 7 + i // 256) & 255 for i in range(500 * 1024))


class Handler(FTPHandler):
    announce = False

    def respond(self, resp, *args, **kwargs):
        if self.announce and resp[:4] in ("150 ", "125 "):
            self.announce = False
            resp = resp.rstrip(".") + " (%d bytes)." % ANNOUNCED
        FTPHandler.respond(self, resp, *args, **kwargs)

    def ftp_SIZE(self, path):
        if MODE == "slow" and os.path.exists(path):
            self.respond("213 %d" % len(SLOW))
            return
        if is_short(path):
            if MODE == "short":
                self.respond("550 SIZE not here.")
            else:
                self.respond("213 %d" % ANNOUNCED)
            return
        FTPHandler.ftp_SIZE(self, path)

    def ftp_SYST(self, line):
        if MODE == "flood":
            self.push("215-flood\r\n" + "".join(" line %d\r\n" % i for i in range(5000)) + "215 end\r\n")
            return
        if MODE == "stall":
            return  # never answered
        if MODE in BODIES:
            self.respond(BODIES[MODE][0])
            return
        FTPHandler.ftp_SYST(self, line)

    def ftp_TYPE(self, line):
        if MODE == "rawascii" and line.upper().startswith("A"):
            self._current_type = "i"
            self.respond("200 Type set to: ASCII.")
            return
        FTPHandler.ftp_TYPE(self, line)

    def ftp_EPSV(self, line):
        if MODE in ("masq", "active"):
            self.respond("502 EPSV not here.")
            return
        FTPHandler.ftp_EPSV(self, line)

    def ftp_PASV(self, line):
        if MODE == "active":
            self.respond("502 PASV not here.")
            return
        FTPHandler.ftp_PASV(self, line)

    def ftp_LIST(self, path):
        if MODE in BODIES:
            body = BODIES[MODE][1].encode("latin-1")
            self.push_dtp_data(body, isproducer=False, cmd="LIST")
            return path
        return FTPHandler.ftp_LIST(self, path)

    def ftp_NLST(self, path):
        if MODE in BODIES:
            body = BODIES[MODE][1].encode("latin-1")
            self.push_dtp_data(body, isproducer=False, cmd="NLST")
            return path
        return FTPHandler.ftp_NLST(self, path)

    def ftp_PWD(self, line):
        if MODE == "flood":
            self.push("257 \"/" + "x" * 100000 + "\" long\r\n")
            return
        FTPHandler.ftp_PWD(self, line)

    def ftp_RETR(self, file):
        if is_short(file) and os.path.exists(file):
            self.announce = MODE == "short"
            self.push_dtp_data(b"z" * SENT, isproducer=False, cmd="RETR")
            return file
        if MODE == "slow":
            rest = self._restart_position
            self._restart_position = 0

            class Trickle:
                at = rest

                def more(self):
                    if self.at >= len(SLOW):
                        return b""
                    time.sleep(0.02)
                    chunk = SLOW[self.at:self.at + 1024]
                    self.at += len(chunk)
                    return chunk

            self.push_dtp_data(Trickle(), isproducer=True, cmd="RETR")
            return file
        if MODE == "hostile" or (MODE in BODIES and not os.path.exists(file)):
            self.push_dtp_data(b"owned", isproducer=False, cmd="RETR")
            return file
        return FTPHandler.ftp_RETR(self, file)


def main():
    auth = DummyAuthorizer()
    auth.add_user("user", "secret", ROOT, perm="elradfmwMT")
    auth.add_anonymous(ROOT)
    if MODE == "bytes":
        # Commands and names as bytes, whatever they are: user "J\xfcrgen"
        # with password "p\xe4ss" in Latin-1.
        Handler.unicode_errors = "surrogateescape"
        auth.add_user("J\udcfcrgen", "p\udce4ss", ROOT, perm="elradfmwMT")
    Handler.authorizer = auth
    if MODE == "masq":
        Handler.masquerade_address = "127.0.0.2"
    Handler.banner = "quv test peer ready"
    if MODE == "terminal":
        Handler.banner = "quv test peer \x1b]0;BANNER\x07\x1b[2J ready"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def watch():
        sys.stdin.read()
        server.close_all()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
