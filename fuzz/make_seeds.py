#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small inputs that reach each parser's main roads; the fuzzer
mutates from them. Run again after changing this script and commit the
result (scripts/fuzz.sh never writes into fuzz/corpus).
"""
import os
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
CORPUS = HERE / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


ESC = b"\x1b"
TERMINAL = {
    "common": [
        b"Hello\r\nWorld\r\n",
        b"A" * 200 + b"\r\n",
        b"\x1b[2J\x1b[H" + b"line\r\n" * 30,
        b"\x1b[5;20r\x1b[20;1H" + b"scroll inside the region\r\n" * 30,
        b"\x1b[1;31mred\x1b[0m \x1b[7mreverse\x1b[m \x1b[4;44munder\x1b[0m",
        b"\x1b[?3h wide \x1b[?3l narrow \x1b[?6h\x1b[1;1Horigin\x1b[?6l",
        b"\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B",
        b"\x1b#3double top\r\n\x1b#4double bottom\r\n\x1b#6wide\r\n\x1b#8",
        b"ABCDEFGHIJ\x1b[1;4H\x1b[2P\x1b[3@\x1b[2L\x1b[1M\x1b[K\x1b[1K\x1b[2K",
        b"\x1b7\x1b[10;10Hsaved\x1b8restored\x1b[6n\x1b[5n\x1b[c",
        b"tab\tstops\x1bH\x1b[3g\t\x08\x08back",
        b"\x1b[?7l" + b"no wrap " * 20 + b"\x1b[?7h",
        b"bell\x07 ff\x0c enq\x05 etx\x03",
    ],
    "kestal": [
        b"\x1b&dBinverse\x1b&d@normal\x0cform feed",
        b"AAA\r\nBBB\r\nCCC\x1b[2;2H\x1bJ\x1bh\x1bB",
        b"\x1b&s0a1d1HA\x1b&k1a1c1B\x1b&k0a0B",
    ],
    "vt52": [
        b"\x1bA\x1bB\x1bC\x1bD\x1bH\x1bJ\x1bK\x1bY%%moved\x1bF graphics \x1bG\x1bZ",
        b"\x1b<back to ANSI\x1b[1;1H",
    ],
    "tn3270": [bytes(range(64, 256))],
}

for kind in ["kestal", "vt100", "vt220", "tn3270", "vt52"]:
    seeds = TERMINAL["common"] + TERMINAL.get(kind, [])
    if kind == "vt220":
        seeds = seeds + [b"8-bit \x9b1;1H\xe4\xf6\xfc", b"\x1b[>x"]
    for i, s in enumerate(seeds):
        # First byte: bit 0 the width, the rest the block size.
        write(f"fuzz_terminal_{kind}", f"seed-{i:02d}-80", bytes([0x20]) + s)
        write(f"fuzz_terminal_{kind}", f"seed-{i:02d}-132", bytes([0x01]) + s)
    vttest = ROOT / "tests/fixtures/emulation/vttest"
    for menu in sorted(vttest.glob("menu*.txt")):
        write(f"fuzz_terminal_{kind}", f"vttest-{menu.stem}", bytes([0x10]) + menu.read_bytes())

IAC, SB, SE, WILL, WONT, DO, DONT, EOR = 255, 250, 240, 251, 252, 253, 254, 239
telnet = [
    bytes([IAC, DO, 24, IAC, SB, 24, 1, IAC, SE]) + b"login: ",
    bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 0, IAC, WILL, 0]) + b"data \xff\xff 255",
    bytes([IAC, DO, 25, IAC, WILL, 25]) + b"record" + bytes([IAC, EOR]),
    bytes([IAC, SB, 24]) + b"x" * 40 + bytes([IAC, SE]) + b"after a long one",
    bytes([IAC, 247, IAC, 248, IAC, 241, IAC, 246, IAC, 249, IAC, 243, IAC, 65]),
]
for i, s in enumerate(telnet):
    for emulation in range(4):
        write("fuzz_telnet_receive", f"seed-{i}-{emulation}", bytes([emulation]) + s)
    write("fuzz_telnet_send", f"seed-{i}", s + b"\n--\n" + b"typed \xff text\r\nmore\r")

settings = ROOT / "tests/fixtures/settings/handmade.qse"
write("fuzz_settings", "handmade", settings.read_bytes())
write("fuzz_settings", "zeros", bytes(14044))
write("fuzz_settings", "short", settings.read_bytes()[:1000])

cp037 = ROOT / "tests/fixtures/net/cp037.qma"
write("fuzz_ebcdic_map", "cp037", cp037.read_bytes())
write("fuzz_ebcdic_map", "short", cp037.read_bytes()[:100])

write("fuzz_sbf", "lines", b"".join(b"line %d of the day\r\n" % i for i in range(50)))
write("fuzz_sbf", "long-lines", b"x" * 5000 + b"\r\n" + b"y" * 300 + b"\n\r\n\n")
write("fuzz_sbf", "control", bytes(range(256)) * 4)

for i, line in enumerate([b"screen\t0\t1", b"screen\t1\t0\t1", b"status", b"commands", b"bogus\t%41%0A",
                          b"screen\t%ZZ\t%", b"dde\texecute"]):
    write("fuzz_control", f"seed-{i}", line)

write("fuzz_keymap", "golden",
      b"vk_VirtualKey VK_F5[74]#(1B)(78)#\x1bx\r\n[[5B]#(7B)#{\r\n#[23]#(41)#A\r\n"
      b"Ctrl Alt a[61]#(01)#\x01\r\nNumpad VK_NUMPAD5[65]#(35)(35)#55\r\n\r\n")


def header(number, length, buffer=False):
    line = bytearray(b" " * 80)

    def put(col, text):
        line[col - 1:col - 1 + len(text)] = text

    put(1, b"%05d" % number)
    put(14, b"0123_4567")
    put(24, b"0ABC_0001")
    put(34, b"%02X10" % length)
    put(39, b"2800")
    put(44, b"....")
    put(49, b"0042:0001" if buffer else b"....:....")
    put(59, b"0010" if buffer else b"....")
    put(65, b"RCV")
    put(70, b"01:02:03.04")
    return bytes(line) + b"\r\n"


monitor = [
    header(1, 24) + b"DATA = 0101 0203 0405 0607 0809 0A0B 0C0D 0E0F\r\nDATA = 1011 1213 1415 1617\r\n",
    header(2, 24) + b"DATA = 0202 0000 0001 0002\r\nprompt> ",
    header(3, 8, True) + b"DATA = 0300 0001 0000 0000\r\nUBUF 0101 0000 0202 0000 0303 0000 0404 0000\r\n",
    header(4, 4) + b"BYT 04 00 11 22\r\nWOR 1234 5678\r\nBUFF = 0001 0002\r\n",
    header(99, 6) + b"DATA = 0000 0000 0000\r\n\r\n",
]
for i, text in enumerate(monitor):
    for flags in (0x00, 0x07, 0x38):
        write("fuzz_trace_monitor", f"seed-{i}-{flags:02x}", bytes([flags]) + text)


def word_line(words, address=b"1000:0000"):
    line = (b" WOR " + address).ljust(18, b" ")
    return line + b" ".join(words) + b"\r\n"


mini_records = [
    [b"FFF5", b"1730", b"0529", b"0001", b"0002", b"007B", b"0000", b"0000"],
    [b"FFFC", b"0000", b"3B07", b"0000", b"0000", b"0000", b"0000", b"0000"],
    [b"FFF0", b"1234", b"5678", b"0000", b"00AB", b"0000", b"0000", b"0001"],
    [b"FFFD", b"0100", b"0200", b"0000", b"0007", b"0000", b"0000", b"0000"],
    [b"FFF6", b"0042", b"FFFF", b"0000", b"0000", b"0000", b"0000", b"0000"],
    [b"FFF7", b"1102", b"0005", b"0102", b"0003", b"CCCC", b"0000", b"0000"],
    [b"FFF8", b"0001", b"0002", b"0003", b"0004", b"0005", b"0006", b"0007"],
    [b"FFF3", b"0005", b"8001", b"0002", b"0003", b"0004", b"0000", b"0000"],
    [b"FFFF", b"0005", b"0123", b"4567", b"0ABC", b"0001", b"0010", b"0000"],
]
mini = b"".join(word_line(w) for w in mini_records) + word_line([b"AAAA"] * 8) + b"switch> "
write("fuzz_trace_monitor", "mini-all-kinds", bytes([0x40]) + mini)
write("fuzz_trace_monitor", "mini-ce-trigger", bytes([0xC0]) + mini)
# A DSS1 SETUP (protocol discriminator 08, call reference, message type 05,
# a shift and a few elements) and an MBID list.
dss1 = header(5, 12) + b"DATA = 0108 0501 0496 0288 0201 9001 0A7E\r\n"
mbid = header(6, 8) + b"DATA = 0072 0004 0102 0304\r\n"
error = header(119, 8) + b"DATA = 0042 0000 0001 0002\r\n"
for flags in (0x00, 0x80):
    write("fuzz_trace_monitor", f"dss1-{flags:02x}", bytes([flags]) + dss1)
    write("fuzz_trace_monitor", f"mbid-{flags:02x}", bytes([flags]) + mbid)
    write("fuzz_trace_monitor", f"error-{flags:02x}", bytes([flags]) + error)

write("fuzz_command_file", "methods",
      b"dis, DATA.TXT, 0, 20, pre: , skip\r\nnum,DATA.TXT,2,14\r\ntxt,DATA.TXT,3,1\r\n"
      b"blk,DATA.TXT,4,1,END\r\ndirect,DATA.TXT,1,10\r\nzero,DATA.TXT,0,0\r\nbad,DATA.TXT,7,10\r\n"
      b"\n--\n"
      b"pre: first record  second one   skip this\r\n0001 numbered\r\n0002 next\r\nEND\r\ntext line\r\n"
      b"\n--\n"
      b"dis first")
write("fuzz_command_file", "text", b"txt,DATA.TXT,3,1\r\n\n--\nline 1\r\nline 2\r\n\n--\ntxt 2")
