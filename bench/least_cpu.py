#!/usr/bin/env python3
"""Processor time (user + system) of commands run in turns.

    least_cpu.py [--fresh FILE]... [--prepare CMD] [--cwd DIR] RUNS CMD1 [CMD2 ...]

Each CMD is one shell-quoted string; one that ends in `> FILE` has its
standard output opened on FILE (created anew, in the child, as a shell
would), else it goes to /dev/null. Runs the commands one after another, RUNS
rounds, and prints for each the least processor time of its runs in
milliseconds, one per line. Taking turns spreads slow spells of the machine
over all of them; the least time is the run least disturbed by other work.

Before every run the FILEs of --fresh and the targets of `>` are removed, so
that no run pays for freeing the output of the one before, and --prepare's
shell command runs, untimed (say, to empty the directory that an extraction
writes into). --cwd runs everything in DIR. A command that fails stops it
all: a broken run would only look fast.

(No peak resident set here: a child of this process starts with the
interpreter's pages counted in it. /usr/bin/time -f %M measures that.)
"""
import os
import shlex
import subprocess
import sys


def parse(text: str):
    words = shlex.split(text)
    if len(words) >= 2 and words[-2] == ">":
        return words[:-2], words[-1]
    return words, None


def run(argv, out):
    actions = []
    if out is not None:
        actions.append((os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    else:
        actions.append((os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0))
    actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"least_cpu: exit status {code}: {shlex.join(argv)}")
    return usage.ru_utime + usage.ru_stime


def main() -> None:
    args = sys.argv[1:]
    fresh = []
    prepare = None
    cwd = None
    while args and args[0].startswith("--") and len(args) > 1:
        if args[0] == "--fresh":
            fresh.append(args[1])
        elif args[0] == "--prepare":
            prepare = args[1]
        elif args[0] == "--cwd":
            cwd = args[1]
        else:
            sys.exit(__doc__)
        args = args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    runs = int(args[0])
    commands = [parse(c) for c in args[1:]]
    best = [float("inf")] * len(commands)
    for _ in range(runs):
        for i, (argv, out) in enumerate(commands):
            if prepare is not None:
                # From the root: --prepare may remove the directory of --cwd.
                subprocess.run(prepare, shell=True, check=True, cwd="/" if cwd else None)
            if cwd is not None:
                os.chdir(cwd)  # anew each time: --prepare may have made it anew
            for path in fresh + ([out] if out else []):
                try:
                    os.unlink(path)
                except FileNotFoundError:
                    pass
            best[i] = min(best[i], run(argv, out))
    for t in best:
        print(f"{t * 1000:.1f}")


if __name__ == "__main__":
    main()
