#!/usr/bin/env bash
# Times method-11 expansion by the shipped stub (build/bin/sfx86-stub running
# a self-extracting file of the one member into an empty directory,
# bench/sfx_member.py) against `gzip -d` on `gzip -9` output of the same
# files, every file of the benchmark corpus (bench/corpus), and prints both
# ratios; and the member driver alone (decoder + CRC-16, pipeline-like calls,
# as the tool's build compiles it).
#
# Every time is the least processor time (user + system) of BENCH_RUNS runs
# (default 15) of a whole process that writes its output to a file in tmpfs,
# the two taken in turns (bench/least_cpu.py). Peak resident set from
# /usr/bin/time.
#
#   bench/lz_huffman/compare.sh [BUILD_DIR]      (default: build)
#
# SFX86_CORPUS=DIR keeps the corpus in DIR between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${BENCH_RUNS:-15}
for tool in gzip jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_expand_lz_huffman bench_make_lz_huffman sfx86 sfx86-stub >/dev/null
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

printf '%-8s %11s %11s %8s %9s %10s\n' file m11-cpu-ms gz-cpu-ms speedup "peak KB" driver-ms
for name in "${names[@]}"; do
  f=$corpus/$name s=$work/$name
  "$root/bench/sfx_member.py" "$build/bin/sfx86" 11 "$s.lz_huffman" "$f" "$s.sfx"
  rm -rf "$work/x"; mkdir "$work/x"
  (cd "$work/x" && /usr/bin/time -f %M -o "$work/rss" "$s.sfx" >/dev/null)
  cmp -s "$work/x/DATA.OUT" "$f" || { echo "$name: the stub's expansion differs" >&2; exit 1; }
  # Into a file: a failure of least_cpu.py must stop the script.
  "$root/bench/least_cpu.py" --prepare "rm -rf $work/x; mkdir $work/x" --cwd "$work/x" "$runs" \
    "$s.sfx" "gzip -d -c $s.gz > $out" "$driver expand $s.lz_huffman > $out" >"$work/least"
  { read -r la; read -r lb; read -r ld; } <"$work/least"
  printf '%-8s %11.1f %11.1f %7.2fx %9s %10.1f\n' "$name" "$la" "$lb" "$(jq -n "$lb/$la")" "$(cat "$work/rss")" "$ld"
done
echo "(least user+system of $runs runs taken in turns, each writing the expanded file; m11: the stub"
echo " expanding a self-extracting file of the member; peak KB: the stub's; driver: the member driver alone)"
echo "machine at the end: load average $(cut -d' ' -f1-3 /proc/loadavg)"
