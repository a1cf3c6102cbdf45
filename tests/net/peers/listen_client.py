#!/usr/bin/env python3
"""Calls a listening terminal on 127.0.0.1:PORT, twice.

The first call sends "one", waits for "two", then a second call must not be
accepted (refused, or reset/closed without data) while the first is up;
then the first sends "bye" and closes. Exit 0 on success, 1 with the reason
on stderr.
"""
import socket
import sys
import time


def main():
    port = int(sys.argv[1])
    first = socket.create_connection(("127.0.0.1", port), timeout=10)
    first.sendall(b"one")
    got = b""
    deadline = time.monotonic() + 10
    while got != b"two":
        first.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            chunk = first.recv(16)
        except socket.timeout:
            print("no answer, got %r" % got, file=sys.stderr)
            return 1
        if not chunk or time.monotonic() > deadline:
            print("first call ended, got %r" % got, file=sys.stderr)
            return 1
        got += chunk
    try:
        second = socket.create_connection(("127.0.0.1", port), timeout=5)
    except ConnectionRefusedError:
        second = None
    if second is not None:
        second.settimeout(3)
        try:
            data = second.recv(16)
        except socket.timeout:
            print("second call was held open", file=sys.stderr)
            return 1
        except ConnectionResetError:
            data = b""
        if data:
            print("second call got data %r" % data, file=sys.stderr)
            return 1
        second.close()
    first.sendall(b"bye")
    first.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
