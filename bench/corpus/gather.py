#!/usr/bin/env python3
"""One file of the benchmark corpus, made of distinct files of the system.

    gather.py KIND OUT [SIZE]       KIND: headers, text or elf

Takes only files of the packages that any Debian system with a C++ toolchain
has: those of priority required or important, build-essential and cmake,
and what they depend on (see base_packages). Packages that someone installs
later, as a rule, leave the corpus as it was; an upgrade of one of these
changes it, which the hashes show.

Walks the kind's sources one after another, each in sorted path order (bytes,
as LC_ALL=C sorts), and appends whole files until OUT holds SIZE bytes
(default 8 MiB); the last file is cut there, as is the last one taken from a
source that reaches its quota. Nothing is ever taken twice: symbolic links
are skipped and a file whose content (after decompression) was already taken
is left out, so hard links and copies count once. A source may have a quota,
so that a kind is a mix (C and C++ headers, executables and libraries); when
a source runs dry, the next ones fill up the rest.

Writes OUT.sources, one line a file taken: bytes taken, SHA-256 of them,
path. Prints: bytes, number of source files, SHA-256 of OUT.
"""
import gzip
import hashlib
import os
import re
import subprocess
import sys

MIB = 1 << 20


def is_text(data: bytes) -> bool:
    return b"\0" not in data


def is_elf(data: bytes) -> bool:
    return data[:4] == b"\x7fELF"


def anything(data: bytes) -> bool:
    return True


# kind -> sources: (folder, path filter (regex on the path), content test,
# decompress .gz files, most bytes to take from it or None for the rest).
KINDS = {
    "headers": [
        ("/usr/include", r"^/usr/include/(?!c\+\+/)", is_text, False, 4 * MIB),
        ("/usr/include/c++", r"", is_text, False, None),
        ("/usr/local/include", r"", is_text, False, None),
        ("/usr/share", r"\.(h|hpp|hh|hxx|tcc)$", is_text, False, None),
    ],
    "text": [
        ("/usr/share/doc", r"", is_text, True, 4 * MIB),
        ("/usr/share/man", r"^/usr/share/man/man[^/]*/", is_text, True, None),
        ("/usr/share/man", r"^/usr/share/man/(?!man)[^/]*/man[^/]*/", is_text, True, None),
        ("/usr/share/info", r"", is_text, True, None),
    ],
    "elf": [
        ("/usr/bin", r"", is_elf, False, 4 * MIB),
        # The libraries themselves before the plugins in their subfolders
        # (a hundred small character-set modules would come first).
        ("/usr/lib/x86_64-linux-gnu", r"^/usr/lib/x86_64-linux-gnu/[^/]+$", is_elf, False, None),
        ("/usr/lib/x86_64-linux-gnu", r"", is_elf, False, None),
        ("/usr/libexec", r"", is_elf, False, None),
        ("/usr/lib", r"", is_elf, False, None),
    ],
}


ROOTS = ["build-essential", "cmake"]


def base_packages(installed, roots):
    """The packages of roots and of priority required or important, and all
    they depend on. installed maps each installed package to its priority and
    its Pre-Depends and Depends fields. Of a choice (a | b) only the first is
    followed, and names that only some package provides are not: that way a
    package installed later changes the set only if it is the first choice
    of such a dependency."""
    todo = [n for n, (priority, _) in installed.items() if priority in ("required", "important")]
    todo += [n for n in roots if n in installed]
    found = set()
    while todo:
        name = todo.pop()
        if name in found:
            continue
        found.add(name)
        for group in installed[name][1].split(","):
            first = group.split("|")[0].strip().split(" ")[0].split(":")[0]
            if first in installed:
                todo.append(first)
    return found


def base_files():
    """Paths of the files of base_packages, with the folders resolved
    (dpkg still lists /bin/bash for what lies in /usr/bin)."""
    fields = "${binary:Package}\t${Package}\t${db:Status-Abbrev}\t${Priority}\t${Pre-Depends}, ${Depends}\n"
    rows = subprocess.run(["dpkg-query", "-W", "-f", fields], capture_output=True, text=True,
                          check=True).stdout.splitlines()
    installed, list_name = {}, {}
    for row in rows:
        full, name, status, priority, depends = row.split("\t")
        if status.startswith("ii"):
            installed[name] = (priority, depends)
            list_name[name] = full
    paths, folders = set(), {}
    for name in base_packages(installed, ROOTS):
        with open(f"/var/lib/dpkg/info/{list_name[name]}.list", "rb") as f:
            for line in f:
                folder, leaf = os.path.split(line.rstrip(b"\n"))
                if folder not in folders:
                    folders[folder] = os.path.realpath(folder)
                paths.add(os.path.join(folders[folder], leaf))
    return paths


def files_under(root: str):
    """Regular files under root, not through symbolic links, sorted as bytes."""
    found = []
    for folder, dirs, names in os.walk(os.fsencode(root)):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.path.isfile(path):
                found.append(path)
    found.sort()
    return found


def read(path: bytes, decompress: bool):
    try:
        with open(path, "rb") as f:
            data = f.read()
        if decompress and path.endswith(b".gz"):
            data = gzip.decompress(data)
    except (OSError, EOFError, gzip.BadGzipFile):
        return None
    return data


def gather(sources, out: str, size: int, allowed=None):
    """Fills OUT (and OUT.sources) from sources, of the paths in allowed if
    given; returns bytes, files, SHA-256."""
    seen = set()
    taken = 0
    count = 0
    whole = hashlib.sha256()
    with open(out, "wb") as f, open(out + ".sources", "w", encoding="utf-8") as log:
        for root, pattern, test, decompress, quota in sources:
            limit = size if quota is None else min(size, taken + quota)
            match = re.compile(pattern.encode())
            for path in files_under(root):
                if taken >= limit:
                    break
                if not match.search(path) or (allowed is not None and path not in allowed):
                    continue
                data = read(path, decompress)
                if not data or not test(data):
                    continue
                digest = hashlib.sha256(data).digest()
                if digest in seen:
                    continue
                seen.add(digest)
                data = data[: limit - taken]
                f.write(data)
                whole.update(data)
                taken += len(data)
                count += 1
                log.write(f"{len(data)} {hashlib.sha256(data).hexdigest()} {os.fsdecode(path)}\n")
            if taken >= size:
                break
    return taken, count, whole.hexdigest()


def main() -> None:
    kind, out = sys.argv[1], sys.argv[2]
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 8 * MIB
    taken, count, digest = gather(KINDS[kind], out, size, base_files())
    if taken < size:
        sys.exit(f"{kind}: only {taken} bytes of distinct files found, {size} wanted")
    print(taken, count, digest)


if __name__ == "__main__":
    main()
