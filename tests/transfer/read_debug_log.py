#!/usr/bin/env python3
"""Reads a debug log (debu_quv.log) with struct and prints what it holds.

Layout: u16 count n, n bytes, a 16384-byte bit map of the sent bytes, two
arrays of 16376 u32 tick counts (bytes 0..16374 in the first at their own
index, bytes from 16375 on in the second at index - 16375), little-endian.

Prints: "size <file size>", "count <n>", "data <hex>", "sent <indexes>",
"ticks_ok <1|0>" (every captured byte has a tick, non-decreasing, unused
slots zero).
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
(n,) = struct.unpack_from("<H", data, 0)
captured = data[2:2 + n]
bitmap = data[2 + n:2 + n + 16384]
ticks1 = struct.unpack_from("<16376I", data, 2 + n + 16384)
ticks2 = struct.unpack_from("<16376I", data, 2 + n + 16384 + 65504)
sent = [k for k in range(n) if bitmap[k // 8] >> (k % 8) & 1]
ticks = [ticks1[k] if k < 16375 else ticks2[k - 16375] for k in range(n)]
unused = list(ticks1[min(n, 16375):]) + list(ticks2[max(0, n - 16375):])
ok = all(t > 0 for t in ticks) and all(a <= b for a, b in zip(ticks, ticks[1:])) and not any(unused)
print("size", len(data))
print("count", n)
print("data", captured.hex())
print("sent", ",".join(map(str, sent)))
print("ticks_ok", 1 if ok else 0)
