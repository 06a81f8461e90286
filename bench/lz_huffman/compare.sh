#!/usr/bin/env bash
# Times the method-11 driver (decoder + CRC-16, pipeline-like calls) against
# `gzip -d` on `gzip -9` output of the same files, every file of the
# benchmark corpus (bench/corpus), and prints both ratios.
#
# Every time is the least processor time (user + system) of RUNS runs
# (default 15) of a whole process that writes its output to a file in tmpfs,
# the two taken in turns (bench/least_cpu.py). Peak resident set from
# /usr/bin/time.
#
#   bench/lz_huffman/compare.sh [RUNS]      (build dir: $SFX86_BUILD_DIR or ./build)
#
# SFX86_CORPUS=DIR keeps the corpus in DIR between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SFX86_BUILD_DIR:-$root/build}
runs=${1:-15}
for tool in gzip jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_expand_lz_huffman bench_make_lz_huffman >/dev/null
driver=$build/bin/bench_expand_lz_huffman
maker=$build/bin/bench_make_lz_huffman

work=$(mktemp -d /dev/shm/sfx86-lz_huffman-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/corpus/use.sh"
out=$work/out

printf '%-8s %10s %10s %8s %10s %8s\n' file bytes method11 ratio gzip-9 ratio
for name in "${names[@]}"; do
  f=$corpus/$name s=$work/$name
  "$maker" encode "$f" "$s.lz_huffman"
  gzip -9 -n -c "$f" >"$s.gz"
  "$driver" expand "$s.lz_huffman" >"$out" 2>/dev/null
  cmp -s "$out" "$f" || { echo "$name: round trip failed" >&2; exit 1; }
  size=$(stat -c %s "$f"); lz_huffman=$(stat -c %s "$s.lz_huffman"); gz=$(stat -c %s "$s.gz")
  printf '%-8s %10d %10d %8.4f %10d %8.4f\n' "$name" "$size" "$lz_huffman" "$(jq -n "$lz_huffman/$size")" "$gz" "$(jq -n "$gz/$size")"
done
echo

printf '%-8s %11s %11s %8s %9s\n' file m11-cpu-ms gz-cpu-ms speedup "peak KB"
for name in "${names[@]}"; do
  s=$work/$name
  /usr/bin/time -f %M -o "$work/rss" "$driver" expand "$s.lz_huffman" >"$out" 2>/dev/null
  # Into a file: a failure of least_cpu.py must stop the script.
  "$root/bench/least_cpu.py" "$runs" "$driver expand $s.lz_huffman > $out" "gzip -d -c $s.gz > $out" >"$work/least"
  { read -r la; read -r lb; } <"$work/least"
  printf '%-8s %11.1f %11.1f %7.2fx %9s\n' "$name" "$la" "$lb" "$(jq -n "$lb/$la")" "$(cat "$work/rss")"
done
echo "(least user+system of $runs runs taken in turns, each writing the expanded file; peak KB: the driver's)"
echo "machine at the end: load average $(cut -d' ' -f1-3 /proc/loadavg)"
