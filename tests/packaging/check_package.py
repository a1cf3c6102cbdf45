#!/usr/bin/env python3
"""Checks of the Debian package and the manual pages, run by ctest.

    check_package.py build     BUILD_DIR                     make the package (cpack -G DEB)
    check_package.py lintian   DEB
    check_package.py contents  DEB VERSION MULTIARCH
    check_package.py desktop   DEB
    check_package.py unpacked  DEB VERSION MULTIARCH
    check_package.py hardened  DEB                           every ELF file built with the hardening flags
    check_package.py install   DEB                           root and CI=true only
    check_package.py render    PAGE...                       groff -ww: no warnings
    check_package.py covers    PAGE PROGRAM                  every option of PROGRAM --help is on PAGE

Exit 0 passed, 1 failed, 77 skipped (a tool is missing or the machine does
not allow it; the reason is printed).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def skip(text):
    print("SKIPPED: " + text)
    sys.exit(SKIP)


def need(tool, package):
    if shutil.which(tool) is None:
        skip(f"{tool} is not installed (Debian package {package}; scripts/deps.sh installs it)")


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=300, **kw)


def deb_field(deb, field):
    return run(["dpkg-deb", "-f", deb, field]).stdout.strip()


def deb_files(deb):
    """The package's files and links, as absolute paths without the leading '.'."""
    out = run(["dpkg-deb", "-c", deb]).stdout
    files = []
    for line in out.splitlines():
        if line.startswith("d"):
            continue
        name = line.split(None, 5)[5].split(" -> ")[0]
        files.append(name[1:] if name.startswith(".") else name)
    return files


def unpack(deb, root):
    r = run(["dpkg-deb", "-x", deb, root])
    if r.returncode != 0:
        fail("dpkg-deb -x: " + r.stderr)


def cmd_build(build_dir):
    need("dpkg-shlibdeps", "dpkg-dev")
    for old in os.listdir(os.path.join(build_dir, "package")) if os.path.isdir(os.path.join(build_dir, "package")) else []:
        if old.endswith(".deb"):
            os.remove(os.path.join(build_dir, "package", old))
    r = run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake")], cwd=build_dir)
    print(r.stdout + r.stderr)
    if r.returncode != 0:
        fail("cpack -G DEB")


def cmd_lintian(deb):
    need("lintian", "lintian")
    # Lintian refuses to run as root unless told; its checks do not change.
    args = ["lintian", "--fail-on", "error,warning", "--display-level", ">=warning", "--tag-display-limit", "0"]
    if os.geteuid() == 0:
        args.append("--allow-root")
    r = run(args + [deb])
    print(r.stdout + r.stderr)
    tags = [l for l in r.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    if r.returncode != 0 or tags:
        fail(f"lintian found {len(tags)} errors and warnings")


def cmd_contents(deb, version, multiarch):
    files = deb_files(deb)
    libdir = f"/usr/lib/{multiarch}/quvwin32"
    wanted = [
        "/usr/bin/QuvWin32", "/usr/bin/quvctl", "/usr/bin/quvreplay", "/usr/bin/PortTune",
        f"{libdir}/libQuvFTP.so",
        "/usr/share/applications/quvwin32.desktop",
        "/usr/share/mime/packages/quvwin32.xml",
        "/usr/share/metainfo/quvwin32.metainfo.xml",
        "/usr/share/icons/hicolor/scalable/apps/quvwin32.svg",
        "/usr/share/doc/quvwin32/copyright",
        "/usr/share/doc/quvwin32/changelog.gz",
        "/usr/share/doc/quvwin32/user-guide.html",
        "/usr/share/doc/quvwin32/images/setup-display.png",
    ]
    wanted += [f"/usr/share/icons/hicolor/{s}x{s}/apps/quvwin32.png" for s in (16, 22, 24, 32, 48, 64, 128, 256)]
    wanted += [f"/usr/share/man/man1/{p}.1.gz" for p in ("QuvWin32", "quvctl", "quvreplay", "PortTune")]
    problems = [f"missing {w}" for w in wanted if w not in files]
    # No development files: headers, static libraries, CMake or pkg-config
    # files, and no library outside the private folder.
    for f in files:
        if re.search(r"(\.h|\.hpp|\.a|\.cmake|\.pc)$", f) or "/include/" in f:
            problems.append(f"development file {f}")
        if re.search(r"\.so(\.|$)", f) and not f.startswith(libdir + "/"):
            problems.append(f"library outside {libdir}: {f}")
    if deb_field(deb, "Package") != "quvwin32":
        problems.append("Package is " + deb_field(deb, "Package"))
    if deb_field(deb, "Version") != version:
        problems.append(f"Version is {deb_field(deb, 'Version')}, the project's is {version}")
    depends = deb_field(deb, "Depends")
    for lib in ("libc6", "libqt6widgets6", "libqt6network6", "libqt6printsupport6"):
        if not re.search(rf"(^|, ){lib} ", depends):
            problems.append(f"Depends lacks {lib}: {depends}")
    if problems:
        fail("; ".join(problems))
    print("Depends: " + depends)


def cmd_desktop(deb):
    need("desktop-file-validate", "desktop-file-utils")
    need("appstreamcli", "appstream")
    with tempfile.TemporaryDirectory() as root:
        unpack(deb, root)
        share = os.path.join(root, "usr/share")
        checks = [
            ["desktop-file-validate", os.path.join(share, "applications/quvwin32.desktop")],
            ["appstreamcli", "validate", "--no-net", os.path.join(share, "metainfo/quvwin32.metainfo.xml")],
        ]
        for args in checks:
            r = run(args)
            print(" ".join(args[:-1]) + ": " + (r.stdout + r.stderr).strip())
            if r.returncode != 0 or "warning" in (r.stdout + r.stderr).lower():
                fail(" ".join(args))
        desktop = open(os.path.join(share, "applications/quvwin32.desktop")).read()
        for line in ("Categories=System;TerminalEmulator;", "Icon=quvwin32", "MimeType=application/x-quvwin32-settings;",
                     "Name=Open a settings file"):
            if line not in desktop.splitlines():
                fail(f"the desktop file lacks {line}")
        # The main entry takes the file a file manager opens; the action,
        # which gets no file, opens File > Open's dialog.
        if not re.search(r"^Exec=QuvWin32 %f$", desktop.split("[Desktop Action")[0], re.M):
            fail("the desktop entry opens no file")
        if not re.search(r"^Exec=QuvWin32 --open-dialog$", desktop.split("[Desktop Action")[1], re.M):
            fail("the action \"Open a settings file\" does not open File > Open's dialog")
        # The .qse glob, as the desktop's MIME database gets it.
        if shutil.which("update-mime-database"):
            r = run(["update-mime-database", os.path.join(share, "mime")])
            globs = open(os.path.join(share, "mime/globs2")).read()
            if "application/x-quvwin32-settings:*.qse" not in globs:
                fail("the MIME database has no *.qse: " + r.stderr)
        # The PNGs are the size their folder says.
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            with open(os.path.join(share, f"icons/hicolor/{size}x{size}/apps/quvwin32.png"), "rb") as f:
                head = f.read(24)
            w, h = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
            if head[:8] != b"\x89PNG\r\n\x1a\n" or (w, h) != (size, size):
                fail(f"icon {size}x{size} is {w}x{h}")


def elf_files(root):
    """The ELF files (programs and libraries) below root, not links."""
    found = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    found.append(path)
    return sorted(found)


def hardening_problems(path):
    """What Debian's hardening flags give, as the ELF file shows it: PIE
    (programs), full RELRO (GNU_RELRO and BIND_NOW), the stack protector
    (__stack_chk_fail) and _FORTIFY_SOURCE (the __*_chk functions)."""
    need("readelf", "binutils")
    name = os.path.basename(path)
    header = run(["readelf", "-h", "-W", path]).stdout
    dynamic = run(["readelf", "-d", "-W", path]).stdout
    segments = run(["readelf", "-l", "-W", path]).stdout
    symbols = run(["readelf", "--dyn-syms", "-W", path]).stdout
    # The undefined dynamic symbols: what the file takes from libc & co.
    imported = set()
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            imported.add(fields[7].split("@")[0])
    flags = " ".join(l for l in dynamic.splitlines() if "(FLAGS" in l)
    problems = []
    if not re.search(r"Type:\s+DYN", header):
        problems.append(f"{name}: not position independent (no PIE)")
    if "GNU_RELRO" not in segments:
        problems.append(f"{name}: no RELRO segment")
    if not re.search(r"\bBIND_NOW\b|\bNOW\b", flags):
        problems.append(f"{name}: no BIND_NOW (dynamic flags: {flags.strip() or 'none'})")
    if "__stack_chk_fail" not in imported:
        problems.append(f"{name}: no stack protector (__stack_chk_fail not used)")
    fortified = sorted(s for s in imported if re.fullmatch(r"__\w+_chk", s) and s != "__stack_chk_fail")
    if not fortified:
        problems.append(f"{name}: no fortified functions (no __*_chk used)")
    return problems, fortified


def cmd_hardened(deb):
    need("lintian", "lintian")
    with tempfile.TemporaryDirectory() as root:
        unpack(deb, root)
        files = elf_files(root)
        names = [os.path.relpath(f, root) for f in files]
        for wanted in ("usr/bin/QuvWin32", "usr/bin/quvctl", "usr/bin/quvreplay", "usr/bin/PortTune"):
            if wanted not in names:
                fail(f"the package has no ELF file {wanted}")
        problems = []
        for f in files:
            p, fortified = hardening_problems(f)
            problems += p
            print(f"{os.path.relpath(f, root)}: {' '.join(fortified[:6])}{' ...' if len(fortified) > 6 else ''}")
    # Lintian's own hardening check: its tags are only "I:", shown here.
    tags = ["hardening-no-fortify-functions", "hardening-no-bindnow", "hardening-no-relro", "hardening-no-pie"]
    args = ["lintian", "--tags", ",".join(tags), "--display-info", "--tag-display-limit", "0"]
    if os.geteuid() == 0:
        args.append("--allow-root")
    r = run(args + [deb])
    print(r.stdout + r.stderr)
    problems += [l for l in r.stdout.splitlines() if any(t in l for t in tags)]
    if r.returncode != 0:
        problems.append(f"lintian exited {r.returncode}")
    if problems:
        fail("; ".join(problems))


def program_env(home, runtime, user_home=False):
    """With user_home the program directory is the one of a user without
    QUVWIN32_HOME: HOME/.local/share/QUV For Windows."""
    env = dict(os.environ)
    env.update(QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, CUPS_SERVER=os.path.join(runtime, "no-cups.sock"))
    if user_home:
        env.pop("QUVWIN32_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        env["HOME"] = home
    else:
        env["QUVWIN32_HOME"] = home
    return env


def check_program_runs(bindir, home, runtime, user_home=False, args=(), while_running=None):
    """Starts QuvWin32 from bindir (with args), waits until quvctl status
    answers, calls while_running(env, status), ends the program in order."""
    env = program_env(home, runtime, user_home)
    proc = subprocess.Popen([os.path.join(bindir, "QuvWin32")] + list(args), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    try:
        status = None
        for _ in range(300):  # up to about a minute
            if proc.poll() is not None:
                break
            r = run([os.path.join(bindir, "quvctl"), "status"], env=env)
            if r.returncode == 0:
                status = r.stdout
                break
            time.sleep(0.2)
        if status is None:
            fail("quvctl status got no answer from the started QuvWin32")
        print("quvctl status:\n" + status)
        if while_running:
            while_running(env, status)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    if proc.returncode != 0:
        fail(f"QuvWin32 ended with {proc.returncode}: {proc.stderr.read()}")


def cmd_unpacked(deb, version, multiarch):
    with tempfile.TemporaryDirectory() as root:
        unpack(deb, root)
        bindir = os.path.join(root, "usr/bin")
        expect = [
            (["QuvWin32", "--version"], 0, f"QuvWin32 {version}\n"),
            (["quvctl", "--version"], 0, f"quvctl {version}\n"),
            (["quvreplay", "--version"], 0, f"quvreplay {version}\n"),
            (["QuvWin32", "--help"], 0, "usage: QuvWin32"),
            (["quvctl", "--help"], 0, "usage: quvctl"),
            (["quvreplay", "--help"], 0, "usage: quvreplay"),
            (["PortTune"], 3, "Not enought arguments\n"),
        ]
        for args, code, out in expect:
            r = run([os.path.join(bindir, args[0])] + args[1:])
            if r.returncode != code or not r.stdout.startswith(out):
                fail(f"{' '.join(args)}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}")
        lib = os.path.join(root, "usr/lib", multiarch, "quvwin32", "libQuvFTP.so")
        r = run(["ldd", os.path.join(bindir, "QuvWin32")])
        m = re.search(r"libQuvFTP\.so => (\S+)", r.stdout)
        if not m or os.path.realpath(m.group(1)) != os.path.realpath(lib):
            fail("ldd does not find libQuvFTP.so in the package's folder:\n" + r.stdout)
        print("libQuvFTP.so => " + m.group(1))
        with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o700)
            check_program_runs(bindir, home, runtime)
        # The desktop's "Open a settings file": File > Open's dialog opens
        # once the program has started. While a dialog is open a script's
        # command is refused as busy (Unmark here, which opens nothing
        # itself); no message box is what waits.
        def open_dialog_shown(env, status):
            quvctl = os.path.join(bindir, "quvctl")
            r = None
            for _ in range(150):  # up to about half a minute
                if "box:" in status:
                    fail("a message box is open instead of File > Open's dialog:\n" + status)
                r = run([quvctl, "run", "unmark"], env=env)
                if r.returncode == 1 and "busy: a dialog is open" in r.stdout + r.stderr:
                    break
                time.sleep(0.2)
                status = run([quvctl, "status"], env=env).stdout
            else:
                fail(f"QuvWin32 --open-dialog opened no dialog: quvctl run unmark: exit {r.returncode}, "
                     f"{r.stdout!r} {r.stderr!r}")
            status = run([quvctl, "status"], env=env).stdout
            if "box:" in status:
                fail("a message box is open instead of File > Open's dialog:\n" + status)
            print("QuvWin32 --open-dialog: " + (r.stdout + r.stderr).strip())

        with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o700)
            check_program_runs(bindir, home, runtime, args=["--open-dialog"], while_running=open_dialog_shown)


def cmd_install(deb):
    if os.geteuid() != 0 or os.environ.get("CI") != "true":
        skip("a real install runs only as root with CI=true")
    if run(["dpkg-query", "-W", "-f=${Status}", "quvwin32"]).stdout.startswith("install ok"):
        skip("quvwin32 is installed on this machine already; not touching it")
    files = deb_files(deb)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    r = run(["dpkg", "-i", deb], env=env)
    print(r.stdout + r.stderr)
    try:
        r = run(["apt-get", "-f", "install", "-y", "-q"], env=env)
        print(r.stdout[-2000:] + r.stderr)
        if run(["dpkg-query", "-W", "-f=${Status}", "quvwin32"]).stdout != "install ok installed":
            fail("quvwin32 is not installed after dpkg -i and apt-get -f install")
        # As a user starts it: no QUVWIN32_HOME. Its files go to the data
        # folder in HOME, never beside the program in /usr/bin (also not as
        # root, who could write there), and quvctl finds it by that folder.
        before = set(os.listdir("/usr/bin"))
        with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o700)
            check_program_runs("/usr/bin", home, runtime, user_home=True)
            if not os.path.isfile(os.path.join(home, ".local/share/QUV For Windows/QuvWin32.qse")):
                fail("the installed program kept no settings in ~/.local/share/QUV For Windows")
        added = set(os.listdir("/usr/bin")) - before
        if added:
            fail("the installed program wrote into /usr/bin: " + ", ".join(sorted(added)))
    finally:
        r = run(["dpkg", "-r", "quvwin32"], env=env)
        print(r.stdout + r.stderr)
    left = [f for f in files if os.path.lexists(f)]
    if left:
        fail("dpkg -r left files behind: " + ", ".join(left))


def page_text(page):
    """The page's roff source with the escapes of plain characters undone."""
    text = open(page, encoding="utf-8").read()
    return text.replace("\\-", "-").replace("\\fB", "").replace("\\fI", "").replace("\\fR", "").replace("\\fP", "")


def cmd_render(pages):
    need("groff", "groff")
    for page in pages:
        r = run(["groff", "-ww", "-z", "-man", "-Tutf8", page])
        if r.returncode != 0 or r.stderr.strip():
            fail(f"{page}: {r.stderr}")


def cmd_covers(page, program):
    r = run([program, "--help"])
    if r.returncode != 0:
        fail(f"{program} --help: exit {r.returncode}")
    options = sorted(set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", r.stdout)))
    text = page_text(page)
    missing = [o for o in options if not re.search(rf"(?<![\w-]){re.escape(o)}(?![\w-])", text)]
    # quvctl's verbs are its commands: each has its paragraph.
    if os.path.basename(program) == "quvctl":
        verbs = re.findall(r"^  ([a-z]+)\b", r.stdout, re.M)
        missing += [f"verb {v}" for v in verbs if not re.search(rf"^(\.B[IR]? \"?)?{v}\b", text, re.M)]
    if missing:
        fail(f"{os.path.basename(page)} lacks what {os.path.basename(program)} --help names: " + ", ".join(missing))
    print(f"{len(options)} options on the page: " + " ".join(options))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    what, args = sys.argv[1], sys.argv[2:]
    {
        "build": cmd_build, "lintian": cmd_lintian, "contents": cmd_contents, "desktop": cmd_desktop,
        "unpacked": cmd_unpacked, "hardened": cmd_hardened, "install": cmd_install, "render": lambda *p: cmd_render(p), "covers": cmd_covers,
    }[what](*args)
    print("passed")


if __name__ == "__main__":
    main()
