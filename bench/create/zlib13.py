#!/usr/bin/env python3
"""Deflate with an 8 KB window (zlib windowBits 13, level 6) as a yardstick.

    zlib13.py RUNS FILE...     prints "bytes cpu-ms" for all FILEs together,
                               the least processor time of RUNS runs
"""
import sys
import time
import zlib


def main() -> None:
    runs = int(sys.argv[1])
    data = [open(f, "rb").read() for f in sys.argv[2:]]
    best, size = float("inf"), 0
    for _ in range(runs):
        start = time.process_time()
        size = 0
        for d in data:
            z = zlib.compressobj(6, zlib.DEFLATED, -13)
            size += len(z.compress(d) + z.flush())
        best = min(best, time.process_time() - start)
    print(f"{size} {best * 1000:.0f}")


if __name__ == "__main__":
    main()
