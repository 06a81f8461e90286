#!/usr/bin/env python3
"""Processor time (user + system) of commands run in turns.

    least_cpu.py RUNS CMD1 [CMD2 ...]      each CMD one shell-quoted string

Runs the commands one after another, RUNS rounds, output to /dev/null, and
prints for each the least processor time of its runs in milliseconds, one
per line. Taking turns spreads slow spells of the machine over all of them;
the least time is the run least disturbed by other work.
"""
import resource
import shlex
import subprocess
import sys


def main() -> None:
    runs = int(sys.argv[1])
    commands = [shlex.split(c) for c in sys.argv[2:]]
    best = [float("inf")] * len(commands)
    for _ in range(runs):
        for i, cmd in enumerate(commands):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            used = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
            best[i] = min(best[i], used)
    for t in best:
        print(f"{t * 1000:.1f}")


if __name__ == "__main__":
    main()
