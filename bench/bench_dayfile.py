#!/usr/bin/env python3
"""Day file benchmark: what writing the buffer through to the day file costs.

Runs the whole program (offscreen) three times against a TCP peer on
127.0.0.1: receiving SIZE_MB of 77-character lines with the day file written
through, the same with write-through off (QUVWIN32_NO_WRITE_THROUGH), and a
run that receives nothing. For each it prints the receive rate, the
anonymous resident memory (heap, not the mapped file) per received line, and
the time SIGTERM takes to end the program. The receive ends when the buffer
holds every line sent (`quvctl status`, polled every 50 ms); the program's
CPU seconds for the run are printed beside the rate. Asserts nothing.

    python3 bench/bench_dayfile.py [--size-mb 256] [--bin build/bin/QuvWin32]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak_receive import cpu_ticks, program_at_peer, wait_idle  # noqa: E402



def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def buffer_lines(quvctl, env):
    out = subprocess.run([quvctl, "status"], env=env, capture_output=True, text=True).stdout
    for row in out.splitlines():
        if row.startswith("lines: "):
            return int(row.split()[1])
    return -1


def line(n):
    # 77 characters and CR LF.
    return (f"{n:010d} " + "TRACE DATA " * 6).ljust(77)[:77].encode() + b"\r\n"


def run(binary, size_mb, write_through):
    quvctl = os.path.join(os.path.dirname(binary), "quvctl")
    home = tempfile.mkdtemp(prefix="quvday-")
    env, server = program_at_peer(binary, home)
    if not write_through:
        env["QUVWIN32_NO_WRITE_THROUGH"] = "1"
    # The day file of the first run is removed: each run starts empty.
    for f in os.listdir(home):
        if f.endswith(".sbf"):
            os.remove(os.path.join(home, f))
    p = subprocess.Popen([binary], env=env)
    server.settimeout(30)
    conn, _ = server.accept()
    time.sleep(1)
    anon_start = status_kb(p.pid, "RssAnon")
    block = b"".join(line(i) for i in range(100000))
    repeats = size_mb * 1024 * 1024 // len(block)
    lines = repeats * 100000
    base = buffer_lines(quvctl, env)
    cpu0 = cpu_ticks(p.pid)
    start = time.time()
    for _ in range(repeats):
        for off in range(0, len(block), 1 << 20):
            conn.sendall(block[off:off + (1 << 20)])
    while lines and buffer_lines(quvctl, env) < base + lines:
        time.sleep(0.05)
    elapsed = time.time() - start
    wait_idle(p.pid)
    cpu_s = (cpu_ticks(p.pid) - cpu0) / os.sysconf("SC_CLK_TCK")
    time.sleep(2)  # a write-through tick or two
    anon_end = status_kb(p.pid, "RssAnon")
    t0 = time.time()
    p.send_signal(signal.SIGTERM)
    code = p.wait(600)
    exit_s = time.time() - t0
    conn.close()
    mb = repeats * len(block) / 1e6
    rate = mb / elapsed if lines else 0
    per_line = (anon_end - anon_start) * 1024 / lines if lines else 0
    return rate, per_line, exit_s, code, cpu_s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mb", type=int, default=256)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "QuvWin32"))
    args = ap.parse_args()
    on = run(args.bin, args.size_mb, True)
    off = run(args.bin, args.size_mb, False)
    empty = run(args.bin, 0, True)
    for name, r in (("on ", on), ("off", off)):
        print(f"write-through {name}: {r[0]:.1f} MB/s ({r[4]:.2f} CPU s), heap {r[1]:.1f} bytes per line, "
              f"exit {r[2]:.2f} s (code {r[3]})")
    print(f"empty buffer     : exit {empty[2]:.2f} s (code {empty[3]})")
    if off[0]:
        print(f"receive rate with write-through: {100 * on[0] / off[0]:.0f}% of the rate without")


if __name__ == "__main__":
    sys.exit(main())
