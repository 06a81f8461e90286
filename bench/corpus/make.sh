#!/usr/bin/env bash
# Makes the benchmark corpus: one file a kind, 8 MiB each, of distinct real
# files of this system, none taken twice and nothing repeated to make up the
# size, plus server log lines from a seeded generator. The files are those of
# the packages every Debian system with a C++ toolchain has (priority
# required or important, build-essential, cmake, and what they depend on;
# bench/corpus/gather.py), so that what else is installed does not matter.
#
#   bench/corpus/make.sh DIR [SIZE]       (SIZE in bytes, default 8 MiB)
#
#   headers  C headers of /usr/include, then C++ headers of /usr/include/c++
#   text     /usr/share/doc, then the man pages of /usr/share/man, decompressed
#   elf      executables of /usr/bin, then libraries of /usr/lib/x86_64-linux-gnu
#            (those in the folder itself first)
#   logs     web server and syslog lines (bench/corpus/loglines.py, seed 1986)
#
# Writes DIR/KIND, DIR/KIND.sources (bytes, SHA-256 and path of every file
# taken) and DIR/MANIFEST, the table printed: kind, bytes, source files and
# SHA-256, so that two machines can tell whether they measured the same bytes.
# The benchmarks take the kinds from MANIFEST, in its order.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 DIR [SIZE]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
size=${2:-$((8 << 20))}
mkdir -p "$dir"
export LC_ALL=C

{
  printf '# %-8s %9s %7s  %s\n' kind bytes sources sha256
  for kind in headers text elf; do
    read -r bytes count hash < <(python3 "$here/gather.py" "$kind" "$dir/$kind" "$size")
    printf '%-10s %9d %7d  %s\n' "$kind" "$bytes" "$count" "$hash"
  done
  read -r bytes lines hash < <(python3 "$here/loglines.py" "$dir/logs" "$size")
  printf '%-10s %9d %7s  %s\n' logs "$bytes" "($lines lines)" "$hash"
} >"$dir/MANIFEST.new"
mv "$dir/MANIFEST.new" "$dir/MANIFEST"
cat "$dir/MANIFEST"
