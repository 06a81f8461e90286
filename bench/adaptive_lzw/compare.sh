#!/usr/bin/env bash
# Times method-10 expansion by the shipped stub (build/bin/sfx86-stub running
# a self-extracting file of the one member into an empty directory,
# bench/sfx_member.py) against `compress -d` of the same data packed by
# `compress -b 13`, and gzip's `uncompress` of it, on every file of the
# benchmark corpus (bench/corpus); reports the encoder's speed and its ratio
# next to compress -b 13 and method 9, and the member driver alone
# (bench_expand_adaptive_lzw, as the tool's build compiles it).
#
# Every time is the least processor time (user + system) of BENCH_RUNS runs
# (default 15) of a whole process that writes its output to a file in tmpfs,
# the commands taken in turns (bench/least_cpu.py). Peak resident set from
# /usr/bin/time.
#
#   bench/adaptive_lzw/compare.sh [build-dir]      (default: build)
#
# SFX86_CORPUS=DIR keeps the corpus in DIR between runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${BENCH_RUNS:-15}
driver=$build/bin/bench_expand_adaptive_lzw
m9=$build/bin/bench_expand
[ -x "$driver" ] || { echo "build the bench_expand_adaptive_lzw target first" >&2; exit 1; }
[ -x "$m9" ] || { echo "build the bench_expand target first" >&2; exit 1; }
[ -x "$build/bin/sfx86-stub" ] || { echo "build the sfx86 and sfx86-stub targets first" >&2; exit 1; }
for tool in compress uncompress /usr/bin/time; do
  command -v $tool >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
export LC_ALL=C

work=$(mktemp -d /dev/shm/sfx86-adaptive_lzw-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/corpus/use.sh"
out=$work/out

printf '%-8s %9s | %9s %9s %9s %8s | %6s %6s %6s | %s\n' corpus bytes ".Z bytes" "m9 bytes" "adaptive_lzw" "enc MB/s" \
  "Z" "m9" "adaptive_lzw" "expand, CPU ms: adaptive_lzw vs compress -d, then vs uncompress; peak KB"
for name in "${names[@]}"; do
  f=$corpus/$name s=$work/$name
  compress -b 13 -c "$f" > "$s.Z" || true  # compress exits 2 when it cannot shrink
  read -r size packed mbs _ < <("$driver" encode "$f" "$s.adaptive_lzw")
  "$driver" expand "$s.adaptive_lzw" > "$out" 2>/dev/null
  cmp -s "$out" "$f" || { echo "$name: round trip FAILED" >&2; exit 1; }
  zsize=$(stat -c %s "$s.Z")
  "$m9" --make 9 "$f" "$s.m9"
  m9size=$(stat -c %s "$s.m9")
  "$root/bench/sfx_member.py" "$build/bin/sfx86" 10 "$s.adaptive_lzw" "$f" "$s.sfx"
  rm -rf "$work/x"; mkdir "$work/x"
  (cd "$work/x" && /usr/bin/time -f %M -o "$work/rss" "$s.sfx" >/dev/null)
  cmp -s "$work/x/DATA.OUT" "$f" || { echo "$name: the stub's expansion differs" >&2; exit 1; }
  rss=$(cat "$work/rss")
  # Into a file: a failure of least_cpu.py must stop the script.
  "$root/bench/least_cpu.py" --prepare "rm -rf $work/x; mkdir $work/x" --cwd "$work/x" "$runs" \
    "compress -d -c $s.Z > $out" "$s.sfx" "uncompress -c $s.Z > $out" "$driver expand $s.adaptive_lzw > $out" \
    > "$work/least"
  { read -r cu; read -r ca; read -r cg; read -r cd; } < "$work/least"
  times=$(awk -v cu="$cu" -v ca="$ca" -v cg="$cg" -v cd="$cd" 'BEGIN {
    printf "%.1f vs %.1f (%.2fx); uncompress %.1f (%.2fx); driver %.1f", ca, cu, cu / ca, cg, cg / ca, cd }')
  printf '%-8s %9d | %9d %9d %9d %8s | %6.3f %6.3f %6.3f | %s; %s KB\n' "$name" "$size" "$zsize" "$m9size" "$packed" \
    "$mbs" "$(echo "$zsize / $size" | bc -l)" "$(echo "$m9size / $size" | bc -l)" "$(echo "$packed / $size" | bc -l)" \
    "$times" "$rss"
done
echo "(CPU: least user+system of $runs runs, each writing the expanded file; the first time is the stub's,"
echo " the self-extracting file of the member; Nx > 1 means it is faster; peak KB: the stub's;"
echo " enc MB/s in processor time; ratio = compressed / original; 'uncompress' is the one on PATH,"
echo " which on Debian is gzip's)"
echo "machine at the end: load average $(cut -d' ' -f1-3 /proc/loadavg)"
