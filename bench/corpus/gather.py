#!/usr/bin/env python3
"""One file of the benchmark corpus, made of distinct files of the system.

    gather.py KIND OUT [SIZE]       KIND: headers, text or elf

Walks the kind's sources one after another, each in sorted path order (bytes,
as LC_ALL=C sorts), and appends whole files until OUT holds SIZE bytes
(default 8 MiB); the last file is cut there, as is the last one taken from a
source that reaches its quota. Nothing is ever taken twice:
symbolic links are skipped and a file whose content (after decompression)
was already taken is left out, so hard links and copies count once. A source
may have a quota, so that a kind is a mix (C and C++ headers, executables and
libraries); when a source runs dry, the next ones fill up the rest.

Writes OUT.sources, one line a file taken: bytes taken, SHA-256 of them,
path. Prints: bytes, number of source files, SHA-256 of OUT.
"""
import gzip
import hashlib
import os
import re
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
        # Not gcloud's pages: some 16,000 of them, one per subcommand, made
        # from one template, would crowd out every other man page.
        ("/usr/share/man", r"^/usr/share/man/man[^/]*/(?!gcloud_)", is_text, True, None),
        ("/usr/share/man", r"^/usr/share/man/(?!man)[^/]*/man[^/]*/(?!gcloud_)", is_text, True, None),
        ("/usr/share/info", r"", is_text, True, None),
    ],
    "elf": [
        ("/usr/bin", r"", is_elf, False, 4 * MIB),
        ("/usr/lib/x86_64-linux-gnu", r"", is_elf, False, None),
        ("/usr/libexec", r"", is_elf, False, None),
        ("/usr/lib", r"", is_elf, False, None),
    ],
}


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


def gather(sources, out: str, size: int):
    """Fills OUT (and OUT.sources) from sources; returns bytes, files, SHA-256."""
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
                if not match.search(path):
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
    taken, count, digest = gather(KINDS[kind], out, size)
    if taken < size:
        sys.exit(f"{kind}: only {taken} bytes of distinct files found, {size} wanted")
    print(taken, count, digest)


if __name__ == "__main__":
    main()
