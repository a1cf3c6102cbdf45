#!/usr/bin/env python3
"""SSH throughput and echo latency of the whole program against a local sshd.

Starts its own sshd on a free loopback port (temporary host key, config,
authorized_keys), makes a file of SIZE_MB on the host side and fetches it
  1. with OpenSSH: ssh -c CIPHER ... cat FILE > /dev/null
  2. with OpenSSH through a terminal on the host, as an interactive session
     has it: ssh -tt ... 'stty raw -echo; cat FILE' > /dev/null
  3. with QuvWin32 (offscreen): an ssh:// host, connected through quvctl,
     the host's cat (in the shell, on its PTY, raw) received into a binary
     receive file,
all with the same cipher, then types one character at an idle prompt
100 times and measures until quvctl sees its echo on the screen (median).
For comparison, the same file sent by a plain TCP peer on 127.0.0.1 into
the same binary receive: what the terminal itself takes without SSH.
Prints the figures; asserts nothing.

    python3 bench/bench_ssh.py [--size-mb 256] [--bin build/bin] [--cipher aes128-ctr]
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak_receive import program_at_peer, settings_with_host  # noqa: E402


def tcp_receive(program, quvctl, data, size, tmp):
    """MB/s of the same file sent over plain TCP into a binary receive."""
    progdir = os.path.join(tmp, "tcp-prog")
    os.makedirs(progdir)
    env, server = program_at_peer(program, progdir)
    p = subprocess.Popen([program], env=env)
    try:
        server.settimeout(30)
        conn, _ = server.accept()
        ctl = lambda *args: subprocess.run([quvctl, *args], env=env, capture_output=True, text=True)
        deadline = time.time() + 20
        while ctl("status").returncode != 0 and time.time() < deadline:
            time.sleep(0.2)
        out = os.path.join(tmp, "received-tcp.bin")
        ctl("run", "receive", out, "--binary")
        t = time.time()
        with open(data, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                conn.sendall(block)
        ok = wait_size(out, size - 65536, 600)
        rate = size / (time.time() - t) / 1e6
        ctl("run", "cancel")
        conn.close()
        return rate, ok
    finally:
        p.send_signal(signal.SIGTERM)
        p.wait(30)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_sshd(folder, cipher):
    os.makedirs("/run/sshd", exist_ok=True) if os.geteuid() == 0 else None
    for name in ("host_key", "user_key"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(folder, name)], check=True)
    auth = os.path.join(folder, "authorized_keys")
    with open(auth, "w") as f:
        f.write(open(os.path.join(folder, "user_key.pub")).read())
    os.chmod(auth, 0o600)
    port = free_port()
    config = os.path.join(folder, "sshd_config")
    with open(config, "w") as f:
        f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {folder}/host_key\nPidFile none\n"
                f"AuthorizedKeysFile {auth}\nPermitRootLogin yes\nStrictModes no\nUsePAM no\n"
                f"PasswordAuthentication no\nKbdInteractiveAuthentication no\nCiphers {cipher}\n"
                "PrintMotd no\nUseDNS no\n")
    p = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 10
    while time.time() < deadline:
        line = p.stderr.readline()
        if "Server listening" in line:
            return p, port
    raise SystemExit("sshd did not start")


def wait_size(path, size, limit):
    deadline = time.time() + limit
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) >= size:
            return True
        time.sleep(0.01)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mb", type=int, default=256)
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--cipher", default="aes128-ctr")
    a = ap.parse_args()
    program = os.path.join(a.bin, "QuvWin32")
    quvctl = os.path.join(a.bin, "quvctl")
    size = a.size_mb << 20
    with tempfile.TemporaryDirectory() as tmp:
        sshd, port = start_sshd(tmp, a.cipher)
        try:
            data = os.path.join(tmp, "data.bin")
            with open(data, "wb") as f:
                # Switch output: 80-column lines of hexadecimal words.
                line = b"".join(b"%04X " % ((i * 7) & 0xFFFF) for i in range(15)) + b"   \r\n"
                block = line * ((1 << 20) // len(line))
                block += b"." * ((1 << 20) - len(block))
                for _ in range(size // len(block)):
                    f.write(block)
            base = ["ssh", "-F", "/dev/null", "-o", "UserKnownHostsFile=/dev/null", "-o",
                    "StrictHostKeyChecking=no", "-o", "BatchMode=yes", "-c", a.cipher, "-i",
                    os.path.join(tmp, "user_key"), "-p", str(port), "127.0.0.1"]
            t = time.time()
            subprocess.run(base + [f"cat {data}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            openssh = size / (time.time() - t) / 1e6
            # The road of an interactive session: the host's cat writes to a
            # terminal (PTY) in raw mode, as it does for the program below.
            t = time.time()
            subprocess.run(base[:1] + ["-tt"] + base[1:] + [f"stty raw -echo; cat {data}"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            openssh_pty = size / (time.time() - t) / 1e6

            # The program: HOME with the key, settings pointing at ssh://.
            home = os.path.join(tmp, "home")
            progdir = os.path.join(tmp, "prog")
            os.makedirs(os.path.join(home, ".ssh"), mode=0o700)
            os.makedirs(progdir)
            for suffix in ("", ".pub"):
                with open(os.path.join(home, ".ssh", "id_ed25519" + suffix), "w") as f:
                    f.write(open(os.path.join(tmp, "user_key" + suffix)).read())
            os.chmod(os.path.join(home, ".ssh", "id_ed25519"), 0o600)
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUVWIN32_HOME=progdir, HOME=home)
            env.pop("SSH_AUTH_SOCK", None)
            settings_with_host(program, env, f"ssh://127.0.0.1:{port}".encode())
            p = subprocess.Popen([program], env=env)
            try:
                ctl = lambda *args, **kw: subprocess.run([quvctl, *args], env=env, capture_output=True, text=True, **kw)
                deadline = time.time() + 20
                while ctl("status").returncode != 0 and time.time() < deadline:
                    time.sleep(0.2)
                r = ctl("run", "connect-network", "--accept-new-host-key")
                if r.returncode != 0:
                    raise SystemExit("connect failed: " + r.stderr)
                deadline = time.time() + 20
                while "connection: ssh 127" not in ctl("status").stdout and time.time() < deadline:
                    time.sleep(0.1)
                ctl("type", "--enter", "stty raw -echo; echo READ''Y; read -n 1 x; cat " + data + "; stty sane")
                deadline = time.time() + 20
                while "READY" not in ctl("screen").stdout and time.time() < deadline:
                    time.sleep(0.1)
                out = os.path.join(tmp, "received.bin")
                ctl("run", "receive", out, "--binary")
                t = time.time()
                ctl("type", "g")
                # The receive file is written in blocks: the last one goes
                # to disk at the end of the receive.
                ok = wait_size(out, size - 65536, 600)
                quv = size / (time.time() - t) / 1e6
                ctl("run", "cancel")
                ctl("type", "--enter", "clear")
                time.sleep(1)
                # Echo latency: one character at an idle prompt, seen through quvctl.
                lat = []
                for i in range(100):
                    ch = "abcdefghij"[i % 10]
                    before = ctl("screen", "--cursor").stdout.splitlines()[-1]
                    t = time.time()
                    ctl("type", ch)
                    while ctl("screen", "--cursor").stdout.splitlines()[-1] == before:
                        if time.time() - t > 5:
                            break
                    lat.append((time.time() - t) * 1000)
                    if i % 10 == 9:
                        ctl("key", "Ctrl+U")
                        time.sleep(0.05)
            finally:
                p.send_signal(signal.SIGTERM)
                p.wait(30)
            print(f"cipher {a.cipher}, {a.size_mb} MiB")
            print(f"OpenSSH ssh ... cat > /dev/null : {openssh:8.1f} MB/s (no terminal on the host)")
            print(f"OpenSSH ssh -tt, stty raw; cat  : {openssh_pty:8.1f} MB/s (through a PTY, as a session)")
            print(f"QuvWin32 binary receive via SSH : {quv:8.1f} MB/s {'' if ok else '(incomplete)'}"
                  f" = {100 * quv / openssh:.0f}% of OpenSSH without a PTY,"
                  f" {100 * quv / openssh_pty:.0f}% of OpenSSH through a PTY")
            tcp, tcp_ok = tcp_receive(program, quvctl, data, size, tmp)
            print(f"QuvWin32 binary receive via TCP : {tcp:8.1f} MB/s {'' if tcp_ok else '(incomplete)'}"
                  f" = {100 * tcp / openssh:.0f}% of OpenSSH (the terminal without SSH)")
            print(f"echo latency through quvctl     : median {statistics.median(lat):.1f} ms, "
                  f"max {max(lat):.1f} ms (n={len(lat)}, includes quvctl's own start)")
        finally:
            sshd.terminate()
            sshd.wait(10)


if __name__ == "__main__":
    sys.exit(main())
