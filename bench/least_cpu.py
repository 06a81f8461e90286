#!/usr/bin/env python3
"""Processor time (user + system) of commands run in turns.

    least_cpu.py [--prepare CMD] [--cwd DIR] RUNS CMD1 [CMD2 ...]
                                           each CMD one shell-quoted string

Runs the commands one after another, RUNS rounds, output to /dev/null, and
prints for each the least processor time of its runs in milliseconds, one
per line. Taking turns spreads slow spells of the machine over all of them;
the least time is the run least disturbed by other work. --prepare runs a
shell command before each run, untimed (say, to empty the directory that an
extraction writes into); --cwd runs the commands in DIR.
"""
import resource
import shlex
import subprocess
import sys


def main() -> None:
    args = sys.argv[1:]
    prepare = None
    cwd = None
    while args and args[0].startswith("--"):
        if args[0] == "--prepare":
            prepare = args[1]
        elif args[0] == "--cwd":
            cwd = args[1]
        else:
            sys.exit(f"least_cpu.py: unknown option {args[0]}")
        args = args[2:]
    runs = int(args[0])
    commands = [shlex.split(c) for c in args[1:]]
    best = [float("inf")] * len(commands)
    for _ in range(runs):
        for i, cmd in enumerate(commands):
            if prepare is not None:
                subprocess.run(prepare, shell=True, check=True)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            used = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
            best[i] = min(best[i], used)
    for t in best:
        print(f"{t * 1000:.1f}")


if __name__ == "__main__":
    main()
