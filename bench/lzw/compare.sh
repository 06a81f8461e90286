#!/usr/bin/env bash
# Times the stub's method-9 expansion against uncompress -c and compress -d -c
# on the same stream (compress -b 13 output), on every file of the benchmark
# corpus (bench/corpus), and prints the ratios; then methods 3 and 8 on their
# own streams. "stub" is the shipped stub (build/bin/sfx86-stub) running a
# self-extracting file of that one member (bench/sfx_member.py) into an empty
# directory; "drv" is bench_expand, the member driver alone (pipeline-like
# calls with the CRC-16), as the tool's build compiles it.
#
# Every figure is the least processor time (user + system) of BENCH_RUNS
# runs (default 15) of a whole process that writes its output to a file in
# tmpfs, the commands taken in turns (bench/least_cpu.py). Peak resident set
# from /usr/bin/time.
#
#   bench/lzw/compare.sh [BUILD_DIR]      (default: build)
#
# Needs compress (ncompress), gzip's uncompress and /usr/bin/time.
# SFX86_CORPUS=DIR keeps the corpus in DIR between runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
runs=${BENCH_RUNS:-15}
expand_bin=$build/bin/bench_expand
[ -x "$expand_bin" ] || cmake --build "$build" --target bench_expand >/dev/null
[ -x "$build/bin/sfx86-stub" ] && [ -x "$build/bin/sfx86" ] || cmake --build "$build" --target sfx86 sfx86-stub >/dev/null
for tool in compress uncompress /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/sfx86-lzw-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
. bench/corpus/use.sh
out=$work/out

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mbs() { awk -v s="$1" -v ms="$2" 'BEGIN { printf "%.0f", s / ms / 1e3 }'; }
peak_kb() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 && cat "$work/rss"; }  # writes $out itself
# least_cpu.py into a file: a failure there must stop the script. The stub
# expands into $x, emptied before every run.
x=$work/x
least() {
  bench/least_cpu.py --fresh "$out" --prepare "rm -rf $x; mkdir $x" --cwd "$x" "$runs" "$@" >"$work/least"
  cat "$work/least"
}

printf '%-8s %9s | %8s %8s %8s %8s %6s %6s | %8s\n' corpus bytes stub drv unc cmp-d x_unc x_cmpd "peak KB"
printf '%-8s %9s | %-52s |\n' "" "" "CPU ms (user+sys), least of $runs"
for name in "${names[@]}"; do
  f=$corpus/$name s=$work/$name
  compress -b 13 -c "$f" >"$s.Z" || true   # exit status 2 when nothing is saved
  tail -c +4 "$s.Z" >"$s.m9"
  "$expand_bin" 9 "$s.m9" "$out" >/dev/null
  cmp -s "$f" "$out" || { echo "$name: method 9 expansion differs" >&2; exit 1; }
  bench/sfx_member.py "$build/bin/sfx86" 9 "$s.m9" "$f" "$s.sfx"
  rm -rf "$x"; mkdir "$x"
  rss=$(cd "$x" && peak_kb "$s.sfx")
  cmp -s "$f" "$x/DATA.OUT" || { echo "$name: the stub's method 9 expansion differs" >&2; exit 1; }
  { read -r c0; read -r c1; read -r c2; read -r c3; } < <(least \
    "$s.sfx" "$expand_bin 9 $s.m9 $out" "uncompress -c $s.Z > $out" "compress -d -c $s.Z > $out")
  printf '%-8s %9d | %8s %8s %8s %8s %6s %6s | %8s\n' "$name" "$(stat -c %s "$f")" \
    "$c0" "$c1" "$c2" "$c3" "$(ratio "$c2" "$c0")" "$(ratio "$c3" "$c0")" "$rss"
done
echo "(stub: the shipped stub expanding a self-extracting file of the member; drv: bench_expand 9;"
echo " unc: uncompress -c; cmp-d: compress -d -c; x_: their time / the stub's; all write the"
echo " expanded file; peak KB: the stub's)"

echo
printf '%-8s %-7s %9s %9s %9s\n' corpus method cpu_ms MB/s "peak KB"
for name in "${names[@]}"; do
  f=$corpus/$name s=$work/$name
  for method in 3 8; do
    "$expand_bin" --make "$method" "$f" "$s.m$method"
    "$expand_bin" "$method" "$s.m$method" "$out" >/dev/null
    cmp -s "$f" "$out" || { echo "$name: method $method expansion differs" >&2; exit 1; }
    rss=$(peak_kb "$expand_bin" "$method" "$s.m$method" "$out")
    c=$(least "$expand_bin $method $s.m$method $out")
    printf '%-8s %-7s %9s %9s %9s\n' "$name" "$method" "$c" "$(mbs "$(stat -c %s "$f")" "$c")" "$rss"
  done
done
echo "(whole process with the CRC-16, writing the expanded file; MB/s of expanded bytes)"
echo "machine at the end: load average $(cut -d' ' -f1-3 /proc/loadavg)"
