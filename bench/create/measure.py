#!/usr/bin/env python3
"""Least (or median) wall time and processor time of commands run in turns.

    measure.py [--median] RUNS CMD1 [CMD2 ...]      each CMD one shell-quoted string

Runs the commands one after another, RUNS rounds, output to /dev/null, and
prints for each "wall-ms cpu-ms": the least wall time and the least
processor time (user + system, children included) of its runs, or with
--median the median of each. Taking turns spreads slow spells of a shared
machine over all of them.
"""
import resource
import shlex
import statistics
import subprocess
import sys
import time


def main() -> None:
    args = sys.argv[1:]
    pick = min
    if args[0] == "--median":
        pick = statistics.median
        args = args[1:]
    runs = int(args[0])
    commands = [shlex.split(c) for c in args[1:]]
    wall = [[] for _ in commands]
    cpu = [[] for _ in commands]
    for _ in range(runs):
        for i, cmd in enumerate(commands):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            wall[i].append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[i].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    for w, c in zip(wall, cpu):
        print(f"{pick(w) * 1000:.0f} {pick(c) * 1000:.0f}")


if __name__ == "__main__":
    main()
