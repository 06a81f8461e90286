#!/usr/bin/env python3
"""The corpus makers: each file taken once in a fixed order, the size made up
from further sources and never by repeating, the set of packages the files
come from, and log lines that are the same bytes on every machine."""
import gzip
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import gather  # noqa: E402


class Gather(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, rel, data):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_gather(self, sources, size):
        out = os.path.join(self.dir, "out")
        taken, count, digest = gather.gather(sources, out, size)
        with open(out, "rb") as f:
            data = f.read()
        with open(out + ".sources", encoding="utf-8") as f:
            listed = [line.split()[2] for line in f]
        self.assertEqual(len(data), taken)
        self.assertEqual(len(listed), count)
        self.assertEqual(hashlib.sha256(data).hexdigest(), digest)
        return data, listed

    def test_sorted_each_content_once_without_links(self):
        root = os.path.join(self.dir, "src")
        self.put("src/b/two.h", b"two\n")
        one = self.put("src/a/one.h", b"one\n")
        self.put("src/a/copy.h", b"one\n")
        self.put("src/c/packed.gz", gzip.compress(b"one\n"))  # the same text once decompressed
        self.put("src/c/three.gz", gzip.compress(b"three\n"))
        self.put("src/a/binary.h", b"bin\0ary")
        self.put("src/a/empty.h", b"")
        os.link(one, os.path.join(root, "b", "hard.h"))
        os.symlink("../b/two.h", os.path.join(root, "a", "link.h"))
        data, listed = self.run_gather([(root, "", gather.is_text, True, None)], 1 << 20)
        self.assertEqual(data, b"one\ntwo\nthree\n")
        self.assertEqual([os.path.relpath(p, root) for p in listed], ["a/copy.h", "b/two.h", "c/three.gz"])

    def test_quota_then_next_source_and_cut_at_size(self):
        first = os.path.join(self.dir, "first")
        second = os.path.join(self.dir, "second")
        for name, text in [("1", b"aaaa"), ("2", b"bbbb"), ("3", b"cccc")]:
            self.put("first/" + name, text)
        for name, text in [("0", b"aaaa"), ("1", b"dddd"), ("2", b"eeee"), ("3", b"ffff")]:
            self.put("second/" + name, text)
        sources = [(first, "", gather.anything, False, 6), (second, "", gather.anything, False, None)]
        data, _ = self.run_gather(sources, 12)
        self.assertEqual(data, b"aaaabbddddee")

    def test_short_of_size_stops_without_repeating(self):
        self.put("src/x", b"only this")
        data, _ = self.run_gather([(os.path.join(self.dir, "src"), "", gather.anything, False, None)], 100)
        self.assertEqual(data, b"only this")


class BasePackages(unittest.TestCase):
    def test_dependencies_followed_by_first_choice_only(self):
        installed = {
            "bash": ("required", "base-files (>= 2.1.12), debianutils (>= 5.6-0.1)"),
            "base-files": ("required", ", "),
            "debianutils": ("required", ", libc6:any (>= 2.34)"),
            "libc6": ("optional", "libgcc-s1, "),
            "libgcc-s1": ("optional", ", "),
            "cmake": ("optional", ", cmake-data (= 3.25.1-1), mail-reader | gawk | mawk"),
            "cmake-data": ("optional", ", "),
            "mawk": ("required", ", "),
            "gawk": ("optional", "libc6, "),
            "wine": ("optional", "libwine, "),
            "libwine": ("optional", ", "),
        }
        self.assertEqual(gather.base_packages(installed, ["cmake", "build-essential"]),
                         {"bash", "base-files", "debianutils", "libc6", "libgcc-s1", "cmake", "cmake-data", "mawk"})


class LogLines(unittest.TestCase):
    def test_same_bytes_every_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "logs")
            printed = subprocess.run([sys.executable, os.path.join(HERE, "loglines.py"), out, "262144"],
                                     check=True, capture_output=True, text=True).stdout.split()
            with open(out, "rb") as f:
                data = f.read()
        self.assertEqual(len(data), 262144)
        self.assertEqual(printed[2], hashlib.sha256(data).hexdigest())
        # Pinned: a change here changes every corpus's logs file, and with it
        # every figure measured on it.
        self.assertEqual(printed[2], "5480b1c3d56ace956bec125e3fe1e0dbb957b13d41796f6f38805310c664ff23")


if __name__ == "__main__":
    unittest.main()
