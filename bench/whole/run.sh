#!/usr/bin/env bash
# The whole job, side by side in one run on a reproducible corpus.
# Usage: bench/whole/run.sh [BUILD_DIR]   (needs hyperfine, zip, unzip, gzip, compress;
# strace for the count of system calls)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
work=$(mktemp -d /dev/shm/sfx86-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
runs=${BENCH_RUNS:-5}
hf() { hyperfine --style basic --runs "$runs" --export-json "$work/hf.json" "$@" >/dev/null; }
# Processor time: each run into an empty directory, made untimed beforehand.
least_cpu() { "$root/bench/least_cpu.py" --prepare "rm -rf $work/x; mkdir $work/x" --cwd "$work/x" "$@"; }
cpu_runs=${BENCH_CPU_RUNS:-20}
mean() { python3 -c "import json,sys; d=json.load(open('$work/hf.json'))['results']; print(' '.join('%.4f' % r['mean'] for r in d))"; }

echo "== corpus"
"$bin/bench_corpus" "$work/mix" mix
"$bin/bench_corpus" "$work/small" small
"$bin/bench_corpus" "$work/one1" one 1048576
"$bin/bench_corpus" "$work/one30" one 30000000
echo "mix: $(du -sb "$work/mix" | cut -f1) bytes in $(ls "$work/mix" | wc -l) files"

echo
echo "== sfx86 create (automatic choice) against zip -9, gzip -9 per file, compress -b 13"
start=$(date +%s.%N)
"$bin/sfx86" create -o "$work/mix.sfx" "$work"/mix/* >/dev/null
end=$(date +%s.%N)
mb=$(du -sb "$work/mix" | cut -f1)
python3 -c "print('create: %.1f MB/s, %d bytes' % ($mb/1e6/($end-$start), $(stat -c %s "$work/mix.sfx")))"
(cd "$work/mix" && zip -q -9 "$work/mix.zip" ./*)
echo "zip -9: $(stat -c %s "$work/mix.zip") bytes"
gz=0; cz=0
for f in "$work"/mix/*; do
  gz=$((gz + $(gzip -9 -c "$f" | wc -c)))
  cz=$((cz + $(compress -b 13 -c "$f" | wc -c)))
done
echo "gzip -9 per file: $gz bytes; compress -b 13 per file: $cz bytes"

echo
echo "== extracting the mix into tmpfs: the self-extracting file against unzip -q"
echo "   (least processor time of $cpu_runs runs taken in turns, and mean wall time)"
mkdir -p "$work/x"
read -r c_sfx c_unzip < <(least_cpu "$cpu_runs" "$work/mix.sfx" "unzip -q $work/mix.zip" | paste -sd' ')
python3 -c "print('cpu: sfx %.1f ms, unzip %.1f ms: %.2fx as fast' % ($c_sfx, $c_unzip, $c_unzip/$c_sfx))"
hf --prepare "rm -rf $work/x; mkdir $work/x" \
  "cd $work/x && $work/mix.sfx >/dev/null" \
  "cd $work/x && unzip -q $work/mix.zip"
read -r t_sfx t_unzip < <(mean)
python3 -c "print('wall: sfx %.3f s, unzip %.3f s: %.2fx as fast' % ($t_sfx, $t_unzip, $t_unzip/$t_sfx))"

echo
echo "== 10,000 distinct files of 1 KB into tmpfs, per file: the stub against tar -xf"
echo "   and a plain create/write/set-time/close (least processor time of $cpu_runs runs in turns)"
"$bin/sfx86" create -m 2 -o "$work/small.sfx" "$work"/small/* >/dev/null
"$bin/sfx86" create -o "$work/small-auto.sfx" "$work"/small/* >/dev/null
"$bin/sfx86" strip "$work/small.sfx" -o "$work/small.arc"
(cd "$work/small" && tar -cf "$work/small.tar" .)
files=$(ls "$work/small" | wc -l)
read -r c_stub c_auto c_tar c_plain < <(least_cpu "$cpu_runs" "$work/small.sfx" "$work/small-auto.sfx" \
  "tar -xf $work/small.tar" "$bin/bench_plain_writer $work/small.arc $work/x" | paste -sd' ')
python3 -c "
f = $files / 1000.0  # ms -> us per file
print('stub, stored: %.2f us/file (%.2fx as fast as tar)' % ($c_stub / f, $c_tar / $c_stub))
print('stub, automatic method: %.2f us/file (%.2fx as fast as tar)' % ($c_auto / f, $c_tar / $c_auto))
print('tar -xf: %.2f us/file' % ($c_tar / f))
print('plain writer: %.2f us/file (stub, stored: %.2fx as fast)' % ($c_plain / f, $c_plain / $c_stub))"
echo "system calls per member (strace -c, stub with stored members):"
if command -v strace >/dev/null; then
  rm -rf "$work/x"; mkdir "$work/x"
  (cd "$work/x" && strace -c -o "$work/strace.txt" "$work/small.sfx" >/dev/null)
  awk -v n="$files" '$NF != "total" && $4 ~ /^[0-9]+$/ && $4 >= n / 100 { printf "  %-12s %.3f\n", $NF, $4 / n }
                     $NF == "total" { printf "  %-12s %.3f\n", "all", $4 / n }' "$work/strace.txt"
else
  echo "  (strace is not installed)"
fi

echo
echo "== peak resident memory (KB): 1 MB member and a 30 MB member (the largest a member may be)"
"$bin/sfx86" create -o "$work/one1.sfx" "$work/one1/ONE.DAT" >/dev/null
"$bin/sfx86" create -o "$work/one30.sfx" "$work/one30/ONE.DAT" >/dev/null
for s in one1 one30; do
  rm -rf "$work/x"; mkdir "$work/x"
  (cd "$work/x" && /usr/bin/time -f "$s: %M KB" "$work/$s.sfx" >/dev/null)
done

echo
echo "== start-up: an empty archive against true"
printf '\x1a\x00' > "$work/empty.arc"
"$bin/sfx86" wrap "$work/empty.arc" -o "$work/empty.sfx"
BENCH_RUNS=200 hf -N "$work/empty.sfx" "true" 2>/dev/null || hf "$work/empty.sfx" "true"
read -r t_empty t_true < <(mean)
python3 -c "print('start-up: %.3f ms above true' % (($t_empty-$t_true)*1000))"
