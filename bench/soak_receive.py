#!/usr/bin/env python3
"""Soak: pushes bulk switch output through the whole program.

Starts QuvWin32 (offscreen) with a settings file that connects it at start
to a TCP peer on 127.0.0.1, sends SIZE_MB of 80-column hexadecimal dump lines
as fast as the program takes them, samples the program's resident memory
once a second, ends it with SIGTERM and prints the figures: throughput, the
memory growth per received line, and whether the day's screen file holds
the last line sent. Asserts nothing.

    python3 bench/soak_receive.py [--size-mb 1024] [--bin build/bin/QuvWin32]
"""
import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SETTINGS_SIZE = 14044


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def wait_idle(pid, limit=600):
    """Until the program has used no CPU for a second: it has taken all."""
    end = time.time() + limit
    last = cpu_ticks(pid)
    while time.time() < end:
        time.sleep(1)
        now = cpu_ticks(pid)
        if now - last <= 2:
            return
        last = now


def settings_with_host(binary, env, host, edit=None):
    """The program's settings file with HOST as its network host: a first run
    (in env) writes the default settings, then the host (and whatever edit
    does to the record) is written into them."""
    p = subprocess.Popen([binary], env=env)
    time.sleep(2)
    p.send_signal(signal.SIGTERM)
    p.wait(30)
    qse = os.path.join(env["QUVWIN32_HOME"], "QuvWin32.qse")
    rec = bytearray(open(qse, "rb").read())
    assert len(rec) == SETTINGS_SIZE
    rec[1557] = len(host)
    rec[1558:1558 + len(host)] = host
    if edit:
        edit(rec)
    open(qse, "wb").write(rec)


def program_at_peer(binary, home):
    """A program folder whose settings connect at start to a TCP peer on
    127.0.0.1: the settings are pointed at the listening socket returned with
    the program's environment."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUVWIN32_HOME=home)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]

    def at_peer(rec):
        rec[1638] = 6  # user-defined telnet port
        struct.pack_into("<i", rec, 12104, port)
        rec[12066] = 1  # connect the network at start

    settings_with_host(binary, env, b"127.0.0.1", at_peer)
    return env, server


def hex_line(n):
    words = " ".join(f"{(n * 7 + i) & 0xFFFF:04X}" for i in range(14))
    return f"{n & 0xFFFFFF:06X}  {words}\r\n".encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mb", type=int, default=1024)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "QuvWin32"))
    args = ap.parse_args()

    home = tempfile.mkdtemp(prefix="quvsoak-")
    env, server = program_at_peer(args.bin, home)

    p = subprocess.Popen([args.bin], env=env)
    server.settimeout(30)
    conn, _ = server.accept()
    time.sleep(1)
    rss_start = rss_kb(p.pid)

    # One block of 100000 dump lines, sent again and again (generating every
    # line anew would make the peer, not the program, the bottleneck).
    block = b"".join(hex_line(i) for i in range(100000))
    line_len = len(hex_line(0))
    repeats = max(1, args.size_mb * 1024 * 1024 // len(block))
    total_lines = repeats * 100000 + 1
    sent = 0
    start = time.time()
    last_sample = start
    peak = rss_start
    for _ in range(repeats):
        for off in range(0, len(block), 1 << 20):
            conn.sendall(block[off:off + (1 << 20)])
            now = time.time()
            if now - last_sample >= 1:
                peak = max(peak, rss_kb(p.pid))
                last_sample = now
        sent += len(block)
    final = hex_line(0xABCDEF)
    conn.sendall(final)
    sent += len(final)
    wait_idle(p.pid)
    elapsed = time.time() - start
    rss_end = rss_kb(p.pid)
    p.send_signal(signal.SIGTERM)
    code = p.wait(600)
    conn.close()

    sbf = [f for f in os.listdir(home) if f.endswith(".sbf")]
    last = final.rstrip(b"\r\n")
    found = False
    if sbf:
        with open(os.path.join(home, sbf[0]), "rb") as f:
            f.seek(max(0, os.path.getsize(f.name) - 1_000_000))
            found = last in f.read()
    mb = sent / 1e6
    print(f"sent {mb:.0f} MB in {total_lines} lines, {elapsed:.1f} s, {mb / elapsed:.1f} MB/s")
    print(f"resident memory: start {rss_start / 1024:.0f} MiB, end {rss_end / 1024:.0f} MiB, peak {peak / 1024:.0f} MiB")
    print(f"growth per received line: {(rss_end - rss_start) * 1024 / max(1, total_lines):.1f} bytes")
    print(f"exit code {code}; last line in the day's screen file: {found}")


if __name__ == "__main__":
    sys.exit(main())
