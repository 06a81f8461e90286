#!/usr/bin/env python3
"""Least wall time and least processor time of commands run in turns.

    measure.py RUNS CMD1 [CMD2 ...]      each CMD one shell-quoted string

Runs the commands one after another, RUNS rounds, output to /dev/null, and
prints for each "wall-ms cpu-ms": the least wall time and the least
processor time (user + system, children included) of its runs. Taking turns
spreads slow spells of a shared machine over all of them.
"""
import resource
import shlex
import subprocess
import sys
import time


def main() -> None:
    runs = int(sys.argv[1])
    commands = [shlex.split(c) for c in sys.argv[2:]]
    wall = [float("inf")] * len(commands)
    cpu = [float("inf")] * len(commands)
    for _ in range(runs):
        for i, cmd in enumerate(commands):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            wall[i] = min(wall[i], time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            used = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
            cpu[i] = min(cpu[i], used)
    for w, c in zip(wall, cpu):
        print(f"{w * 1000:.0f} {c * 1000:.0f}")


if __name__ == "__main__":
    main()
