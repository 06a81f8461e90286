#!/usr/bin/env bash
# Times the method-11 driver (decoder + CRC-16, pipeline-like calls) against
# `gzip -d` on `gzip -9` output of the same files, and prints both ratios.
#
#   bench/lzh/compare.sh [RUNS]      (build dir: $SFX86_BUILD_DIR or ./build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SFX86_BUILD_DIR:-$root/build}
runs=${1:-10}
for tool in hyperfine gzip jq; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_expand_lzh bench_make_lzh >/dev/null
driver=$build/bin/bench_expand_lzh
maker=$build/bin/bench_make_lzh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t files < <("$maker" corpus "$work")

printf '%-12s %10s %10s %8s %10s %8s\n' file bytes method11 ratio gzip-9 ratio
for f in "${files[@]}"; do
  "$maker" encode "$work/$f" "$work/$f.lzh"
  gzip -9 -n -c "$work/$f" >"$work/$f.gz"
  "$driver" expand "$work/$f.lzh" 2>/dev/null | cmp -s - "$work/$f" || { echo "$f: round trip failed" >&2; exit 1; }
  size=$(stat -c %s "$work/$f"); lzh=$(stat -c %s "$work/$f.lzh"); gz=$(stat -c %s "$work/$f.gz")
  printf '%-12s %10d %10d %8.4f %10d %8.4f\n' "$f" "$size" "$lzh" "$(jq -n "$lzh/$size")" "$gz" "$(jq -n "$gz/$size")"
done
echo

# Wall time and CPU time (user + system) are hyperfine means; the least CPU
# time of RUNS runs taken in turns is the figure least disturbed by other
# work on a shared machine.
printf '%-12s %11s %11s %8s   %11s %11s %8s   %11s %11s %8s\n' file wall-m11-ms wall-gz-ms speedup \
  cpu-m11-ms cpu-gz-ms speedup least-m11 least-gz speedup
for f in "${files[@]}"; do
  hyperfine -N --warmup 2 --runs "$runs" --output=null --export-json "$work/$f.json" \
    "$driver expand $work/$f.lzh" "gzip -d -c $work/$f.gz" >/dev/null 2>&1
  read -r a b ca cb < <(jq -r '[.results[].mean * 1000] + [.results[] | (.user + .system) * 1000] | @tsv' "$work/$f.json")
  { read -r la; read -r lb; } < <("$root/bench/least_cpu.py" "$runs" "$driver expand $work/$f.lzh" \
    "gzip -d -c $work/$f.gz")
  printf '%-12s %11.2f %11.2f %7.2fx   %11.2f %11.2f %7.2fx   %11.1f %11.1f %7.2fx\n' "$f" "$a" "$b" \
    "$(jq -n "$b/$a")" "$ca" "$cb" "$(jq -n "$cb/$ca")" "$la" "$lb" "$(jq -n "$lb/$la")"
done
