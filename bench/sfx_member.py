#!/usr/bin/env python3
"""A self-extracting file of one member whose compressed bytes are given.

    sfx_member.py TOOL METHOD STREAM ORIGINAL OUT [STUB]

Writes OUT: the stub (sfx86 wrap's --stub, default host: the shipped Linux
stub) with an archive of one member, DATA.OUT, whose bytes are STREAM as
method METHOD and whose expanded bytes are ORIGINAL (its CRC-16 and size go
into the header). So the benchmarks time the stub as shipped, start to end,
expanding exactly the stream the drivers expand.

The header comes from the tool itself: `sfx86 create -m 2 --stub none`
stores ORIGINAL, and only the method and the compressed size are changed.
"""
import os
import struct
import subprocess
import sys
import tempfile

HEADER = 29  # marker, method, name[13], compressed size, date, time, CRC-16, expanded size
END = b"\x1a\x00"


def main() -> None:
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    tool, method, stream_path, original, out = sys.argv[1:6]
    stub = sys.argv[6] if len(sys.argv) == 7 else "host"
    with tempfile.TemporaryDirectory() as tmp:
        named = os.path.join(tmp, "DATA.OUT")
        os.symlink(os.path.abspath(original), named)
        stored = os.path.join(tmp, "stored.arc")
        subprocess.run([tool, "create", "-q", "-m", "2", "--stub", "none", "-o", stored, named], check=True)
        with open(stored, "rb") as f:
            header = bytearray(f.read(HEADER))
        with open(stream_path, "rb") as f:
            stream = f.read()
        header[1] = int(method)
        header[15:19] = struct.pack("<I", len(stream))
        bare = os.path.join(tmp, "member.arc")
        with open(bare, "wb") as f:
            f.write(header + stream + END)
        subprocess.run([tool, "wrap", bare, "--stub", stub, "-o", out], check=True)


if __name__ == "__main__":
    main()
